#include "ui/NumberText.h"
#include "ui/NumericKeyFilter.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

struct LeadingCase {
    const char* text;
    double value;
};

class LeadingNumber : public ::testing::TestWithParam<LeadingCase> {};

TEST_P(LeadingNumber, takesTheLongestLeadingDecimal)
{
    EXPECT_DOUBLE_EQ(ui::leadingNumber(QString::fromUtf8(GetParam().text)), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Table, LeadingNumber,
                         ::testing::Values(LeadingCase{"", 0}, LeadingCase{"abc", 0}, LeadingCase{"  3", 3},
                                           LeadingCase{"12.5abc", 12.5}, LeadingCase{"1.2.3", 1.2},
                                           LeadingCase{".5", 0.5}, LeadingCase{".", 0}, LeadingCase{"-4", 0},
                                           LeadingCase{"7.", 7}, LeadingCase{"70000", 70000},
                                           LeadingCase{"１２", 0} /* full-width digits are not digits here */));

struct PlainCase {
    double value;
    const char* text;
};

class PlainDecimal : public ::testing::TestWithParam<PlainCase> {};

TEST_P(PlainDecimal, showsTheShortestSinglePrecisionForm)
{
    EXPECT_EQ(ui::plainDecimal(GetParam().value), QString::fromLatin1(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Table, PlainDecimal,
                         ::testing::Values(PlainCase{0.5, "0.5"}, PlainCase{5, "5"}, PlainCase{65535, "65535"},
                                           PlainCase{0, "0"}, PlainCase{6.4, "6.4"}, PlainCase{12.34, "12.34"},
                                           PlainCase{0.1, "0.1"}, PlainCase{1e-7, "0.0000001"},
                                           PlainCase{12345678, "12345680"}));

TEST(TwoDecimals, currentsShowTwoDecimals)
{
    EXPECT_EQ(ui::twoDecimals(3072 / 1024.0), QStringLiteral("3.00"));
    EXPECT_EQ(ui::twoDecimals(102 / 1024.0), QStringLiteral("0.10"));
    EXPECT_EQ(ui::twoDecimals(8397 / 1024.0), QStringLiteral("8.20"));
}

TEST(NumericKeyFilter, passesDigitsPointAndBackspaceAndCommitsOnEnter)
{
    QLineEdit box;
    int commits = 0;
    int keys = 0;
    ui::NumericKeyFilter::install(&box, [&] { ++commits; }, [&] { ++keys; });
    QTest::keyClicks(&box, QStringLiteral("1a2-.b5 e"));
    EXPECT_EQ(box.text(), QStringLiteral("12.5"));
    QTest::keyClick(&box, Qt::Key_Backspace);
    EXPECT_EQ(box.text(), QStringLiteral("12."));
    QTest::keyClick(&box, Qt::Key_Return);
    QTest::keyClick(&box, Qt::Key_Enter);
    EXPECT_EQ(commits, 2);
    EXPECT_EQ(keys, 12);
    EXPECT_EQ(box.text(), QStringLiteral("12."));
}
