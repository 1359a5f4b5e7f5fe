/*
 * Checks that every control captioning a register shows exactly the caption the register map gives
 * for that register. shownCaption reads the text of a label or button, or the title of a group
 * box, so one table covers all of these kinds of control.
 */
#include "WindowFixture.h"
#include "drive/RegisterMap.h"

#include <QGroupBox>
#include <QLabel>

namespace configurations_testing {
namespace {

// The caption a control shows, whichever kind of control it is.
QString shownCaption(const QWidget* control)
{
    if (const auto* label = qobject_cast<const QLabel*>(control))
        return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(control))
        return button->text();
    if (const auto* frame = qobject_cast<const QGroupBox*>(control))
        return frame->title();
    // Any other kind of control yields an empty string, which fails the comparison below.
    return {};
}

// Every caption that names a register is the register map's.
TEST_F(ConfigWindowTest, registersAreCaptionedAsTheRegisterMapCaptionsThem)
{
    struct Case {
        const char* control;
        quint16 reg;
    };
    const Case cases[] = {
        {"Label2(9)", reg::PeakCurrent},
        {"Label2(8)", reg::MircoStep},
        {"Label2(5)", reg::ElectronicDamp},
        {"Label2(0)", reg::IdleCurrent},
        {"Label2(1)", reg::IdleTime},
        {"FrameAlarmSignal", reg::AlarmSignal},
        {"Check2(0)", reg::EnaReset},
        {"Check2(1)", reg::PhaseErrorDetection},
        {"Check3", reg::FilteringEnable},
        {"Label3", reg::FilterTime},
        {"LabelArea1(0)", reg::Amplitude1},
        {"LabelArea1(1)", reg::Phase1},
        {"LabelArea2(0)", reg::Amplitude2},
        {"LabelArea2(1)", reg::Phase2},
        {"LabelArea3(0)", reg::Amplitude3},
        {"LabelArea3(1)", reg::Phase3},
        {"lblSpeed", reg::TestSpeed},
        {"Label1(10)", reg::TestIntervalTime},
        {"Label1(7)", reg::TestRepeatTime},
        {"Label1(6)", reg::TestDistance},
    };
    // The window is built from tools and inputConfigWord without any load, so the captions are
    // checked just as the window was constructed.
    window = std::make_unique<configurations::ConfigurationsWindow>(tools, inputConfigWord);
    for (const Case& c : cases) {
        const QString caption = reg::caption(c.reg);
        // This guards against a register with no caption matching a control that also shows
        // nothing.
        EXPECT_FALSE(caption.isEmpty()) << c.control;
        EXPECT_EQ(shownCaption(find<QWidget>(QString::fromLatin1(c.control))), caption) << c.control;
    }
}

} // namespace
} // namespace configurations_testing
