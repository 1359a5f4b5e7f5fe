/*
 * Tests the number text helpers and the key filter that keeps a line edit numeric. leadingNumber
 * reads the longest unsigned decimal at the start of a text, plainDecimal writes a value without
 * an exponent, and twoDecimals rounds to two places. NumericKeyFilter::install takes a commit
 * callback, run on Return or Enter, and an optional second callback, run on every key press. With
 * the filter installed, a box takes only digits and points, whether typed or inserted. It keeps
 * the cursor, selection, delete and copy keys, drops cut and paste, offers a two-item menu,
 * refuses drops and leaves Escape to its window.
 */
#include "ui/NumberText.h"
#include "ui/NumericKeyFilter.h"
#include "support/CaseName.h"
#include "support/Eventually.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QContextMenuEvent>
#include <QTest>

#include <gtest/gtest.h>

using testing_support::caseName;

struct LeadingCase {
    const char* text;
    double value;
};

class LeadingNumber : public ::testing::TestWithParam<LeadingCase> {};

// Traced from the table: "1.2.3" stops at the second point, giving 1.2; "-4" gives 0 because a
// sign ends the number before it starts; "  3" skips its leading spaces; "." alone, and text
// without digits, give 0.
TEST_P(LeadingNumber, takesTheLongestLeadingDecimal)
{
    EXPECT_DOUBLE_EQ(ui::leadingNumber(QString::fromUtf8(GetParam().text)), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Table, LeadingNumber,
                         ::testing::Values(LeadingCase{"", 0}, LeadingCase{"abc", 0}, LeadingCase{"  3", 3},
                                           LeadingCase{"12.5abc", 12.5}, LeadingCase{"1.2.3", 1.2},
                                           LeadingCase{".5", 0.5}, LeadingCase{".", 0}, LeadingCase{"-4", 0},
                                           LeadingCase{"7.", 7}, LeadingCase{"70000", 70000},
                                           LeadingCase{"１２", 0} /* full-width digits are not digits here */),
                         [](const auto& info) {
                             // Row 10, the full-width digits, gets a fixed name, and every other
                             // row is named by caseName from its text, so this index must follow
                             // that row if the table is reordered.
                             return info.index == 10 ? std::string("FullWidthDigits") : caseName(info.param.text);
                         });

struct PlainCase {
    double value;
    const char* text;
};

class PlainDecimal : public ::testing::TestWithParam<PlainCase> {};

// 12345678 comes out as 12345680: only the leading digits a single-precision value keeps are
// shown, with zeros after them, and 1e-7 is written out in full rather than with an exponent.
TEST_P(PlainDecimal, showsTheShortestSinglePrecisionForm)
{
    EXPECT_EQ(ui::plainDecimal(GetParam().value), QString::fromLatin1(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Table, PlainDecimal,
                         ::testing::Values(PlainCase{0.5, "0.5"}, PlainCase{5, "5"}, PlainCase{65535, "65535"},
                                           PlainCase{0, "0"}, PlainCase{6.4, "6.4"}, PlainCase{12.34, "12.34"},
                                           PlainCase{0.1, "0.1"}, PlainCase{1e-7, "0.0000001"},
                                           PlainCase{12345678, "12345680"}),
                         [](const auto& info) { return caseName(info.param.text); });

// Raw currents are in 1024ths: 102/1024 is about 0.0996 and rounds up to "0.10", while 8397/1024
// is about 8.2002 and rounds down to "8.20".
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
    // The first callback counts commits; the second counts key presses.
    ui::NumericKeyFilter::install(&box, [&] { ++commits; }, [&] { ++keys; });
    QTest::keyClicks(&box, QStringLiteral("1a2-.b5 e"));
    EXPECT_EQ(box.text(), QStringLiteral("12.5"));
    QTest::keyClick(&box, Qt::Key_Backspace);
    EXPECT_EQ(box.text(), QStringLiteral("12."));
    QTest::keyClick(&box, Qt::Key_Return);
    QTest::keyClick(&box, Qt::Key_Enter);
    EXPECT_EQ(commits, 2);
    // Twelve is every press sent: the nine typed characters, accepted or not, plus Backspace,
    // Return and Enter.
    EXPECT_EQ(keys, 12);
    // Committing leaves the text as typed, trailing point included.
    EXPECT_EQ(box.text(), QStringLiteral("12."));
}

// One key as X11 delivers it, pressed in a box holding "12.5" with the cursor
// after the "1" (or everything selected): what the box then holds.
struct KeyCase {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    const char* text;          // the character X11 gives the key
    bool allSelected;
    const char* boxAfter;
    const char* selectedAfter;
    const char* clipboardAfter = "abc9";   // only Copy touches the clipboard
};

class NumericKeys : public ::testing::TestWithParam<KeyCase> {};

// The key event is built by hand with the text X11 gives, such as control characters for Ctrl
// combinations, and is sent straight to the box.
TEST_P(NumericKeys, editAsInAnyTextBoxButTypeOnlyNumbers)
{
    const KeyCase& c = GetParam();
    QLineEdit box(QStringLiteral("12.5"));
    ui::NumericKeyFilter::install(&box, {});
    QApplication::clipboard()->setText(QStringLiteral("abc9"));
    if (c.allSelected)
        box.selectAll();
    else
        box.setCursorPosition(1);

    QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, QString::fromLatin1(c.text));
    QApplication::sendEvent(&box, &press);

    EXPECT_EQ(box.text(), QString::fromLatin1(c.boxAfter));
    EXPECT_EQ(box.selectedText(), QString::fromLatin1(c.selectedAfter));
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromLatin1(c.clipboardAfter));
}

// A second point is typed in like any digit ("1.2.5"). Ctrl+X and Ctrl+V leave the text alone,
// Shift+Delete deletes without touching the clipboard, Shift+Insert pastes nothing, and Alt or
// Meta keep even a digit out.
INSTANTIATE_TEST_SUITE_P(
    X11Keys, NumericKeys,
    ::testing::Values(
        KeyCase{"Digit", Qt::Key_7, Qt::NoModifier, "7", false, "172.5", ""},
        KeyCase{"Point", Qt::Key_Period, Qt::NoModifier, ".", false, "1.2.5", ""},
        KeyCase{"KeypadDigit", Qt::Key_3, Qt::KeypadModifier, "3", false, "132.5", ""},
        KeyCase{"Backspace", Qt::Key_Backspace, Qt::NoModifier, "\b", false, "2.5", ""},
        KeyCase{"Delete", Qt::Key_Delete, Qt::NoModifier, "\x7f", false, "1.5", ""},
        KeyCase{"DeleteSelection", Qt::Key_Delete, Qt::NoModifier, "\x7f", true, "", ""},
        KeyCase{"ShiftDeleteDeletesWithoutCutting", Qt::Key_Delete, Qt::ShiftModifier, "\x7f", true, "", ""},
        KeyCase{"ShiftEndSelects", Qt::Key_End, Qt::ShiftModifier, "", false, "12.5", "2.5"},
        KeyCase{"ShiftLeftSelects", Qt::Key_Left, Qt::ShiftModifier, "", false, "12.5", "1"},
        KeyCase{"CtrlASelectsAll", Qt::Key_A, Qt::ControlModifier, "\x01", false, "12.5", "12.5"},
        KeyCase{"Letter", Qt::Key_A, Qt::NoModifier, "a", false, "12.5", ""},
        KeyCase{"Minus", Qt::Key_Minus, Qt::NoModifier, "-", false, "12.5", ""},
        KeyCase{"Space", Qt::Key_Space, Qt::NoModifier, " ", false, "12.5", ""},
        KeyCase{"ShiftDigitIsExclamation", Qt::Key_Exclam, Qt::ShiftModifier, "!", false, "12.5", ""},
        KeyCase{"AltLetter", Qt::Key_A, Qt::AltModifier, "a", false, "12.5", ""},
        KeyCase{"AltDigit", Qt::Key_5, Qt::AltModifier, "5", false, "12.5", ""},
        KeyCase{"MetaLetter", Qt::Key_A, Qt::MetaModifier, "a", false, "12.5", ""},
        KeyCase{"CtrlX", Qt::Key_X, Qt::ControlModifier, "\x18", true, "12.5", "12.5"},
        KeyCase{"CtrlCCopies", Qt::Key_C, Qt::ControlModifier, "\x03", true, "12.5", "12.5", "12.5"},
        KeyCase{"CtrlInsertCopies", Qt::Key_Insert, Qt::ControlModifier, "", true, "12.5", "12.5", "12.5"},
        KeyCase{"CtrlV", Qt::Key_V, Qt::ControlModifier, "\x16", false, "12.5", ""},
        KeyCase{"ShiftInsertPastes", Qt::Key_Insert, Qt::ShiftModifier, "", false, "12.5", ""},
        KeyCase{"CtrlLetter", Qt::Key_K, Qt::ControlModifier, "\x0b", false, "12.5", ""}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// A right click (press, a moment, release) opens a menu of Copy and Select
// All only; both work and neither changes the text.
TEST(NumericKeyFilter, contextMenuCopiesAndSelectsAllOnly)
{
    QLineEdit box(QStringLiteral("12.5"));
    ui::NumericKeyFilter::install(&box, {});
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    QApplication::clipboard()->setText(QStringLiteral("abc9"));

    // Opens the menu as a user would, then sends the context-menu event itself, and finds the menu
    // among the box's children by its object name.
    auto openMenu = [&box] {
        QTest::mousePress(&box, Qt::RightButton, {}, box.rect().center());
        testing_support::holdAsUser(120);
        QTest::mouseRelease(&box, Qt::RightButton, {}, box.rect().center());
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, box.rect().center(), box.mapToGlobal(box.rect().center()));
        QApplication::sendEvent(&box, &menuEvent);
        return box.findChild<QMenu*>(QStringLiteral("numberBoxMenu"));
    };
    auto captions = [](QMenu* menu) {
        QStringList texts;
        for (QAction* action : menu->actions())
            texts << action->text();
        return texts;
    };

    QMenu* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(captions(menu), (QStringList{QStringLiteral("&Copy"), QStringLiteral("Select &All")}));
    EXPECT_FALSE(menu->actions().at(0)->isEnabled()) << "nothing selected, nothing to copy";
    menu->actions().at(1)->trigger();
    menu->close();
    // Flushes deferred deletions, so that if the closed menu was scheduled for deletion, the next
    // findChild cannot return it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(box.selectedText(), QStringLiteral("12.5"));

    menu = openMenu();
    ASSERT_NE(menu, nullptr);
    // The selection made by Select All survives the menu's close, so the second menu's Copy is
    // enabled.
    ASSERT_TRUE(menu->actions().at(0)->isEnabled());
    menu->actions().at(0)->trigger();
    menu->close();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("12.5"));
    EXPECT_EQ(box.text(), QStringLiteral("12.5"));
}

TEST(NumericKeyFilter, noOtherWayInForAnythingButDigitsAndPoints)
{
    QLineEdit box(QStringLiteral("12"));
    ui::NumericKeyFilter::install(&box, {});
    EXPECT_FALSE(box.acceptDrops());

    box.setCursorPosition(2);
    box.insert(QStringLiteral("x9"));   // as the X11 selection pasted with the middle button
    // The whole insertion is refused, not just its letter: the 9 is not kept either.
    EXPECT_EQ(box.text(), QStringLiteral("12"));
    box.insert(QStringLiteral("3.4"));
    EXPECT_EQ(box.text(), QStringLiteral("123.4"));
}

TEST(NumericKeyFilter, escapeIsLeftToTheWindow)
{
    QLineEdit box;
    ui::NumericKeyFilter::install(&box, {});
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
    QApplication::sendEvent(&box, &escape);
    // Left unaccepted, the Escape press travels on to the window.
    EXPECT_FALSE(escape.isAccepted());
}
