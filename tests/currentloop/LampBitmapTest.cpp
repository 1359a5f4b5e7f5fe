#include <QColor>
#include "support/CaseName.h"
#include <QImage>

#include <gtest/gtest.h>

using testing_support::caseName;

// The two status lamps the window names: small round BMPs that Qt can load,
// green when idle, red when busy, transparent around the lamp.
struct LampCase {
    const char* file;
    bool greenDominates;
};

class LampBitmap : public ::testing::TestWithParam<LampCase> {};

TEST_P(LampBitmap, loadsAsARoundLampOfItsColour)
{
    const QImage lamp(QStringLiteral(LAMP_BITMAP_DIR "/") + QString::fromLatin1(GetParam().file), "BMP");
    ASSERT_FALSE(lamp.isNull());
    EXPECT_EQ(lamp.size(), QSize(16, 16));
    const QColor centre = lamp.pixelColor(8, 9);
    EXPECT_EQ(centre.green() > centre.red(), GetParam().greenDominates);
    EXPECT_EQ(lamp.pixelColor(0, 0).alpha(), 0) << "the corners show the panel behind the lamp";
}

INSTANTIATE_TEST_SUITE_P(Files, LampBitmap,
                         ::testing::Values(LampCase{"lamp01.bmp", true}, LampCase{"Lamp02.bmp", false}),
    [](const auto& info) { return caseName(info.param.file); });
