#include "InputSettings.h"

#include "Controls.h"
#include "link/Frames.h"
#include "drive/Registers.h"
#include "drive/RegisterMap.h"
#include "ui/FormKit.h"
#include "ui/NumberText.h"
#include "ui/NumericKeyFilter.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QTimer>

#include <algorithm>

namespace configurations {

namespace reg = drivelink::reg;
using ui::TwipsRect;

namespace {

const QString kCommunicating = QStringLiteral("Communication……");
const QString kFilterEnable = reg::caption(reg::FilteringEnable);
const QString kEnaActiveLow = QStringLiteral("ENA Active Low");
const QString kEnaActiveHigh = QStringLiteral("ENA Active High");

// The filter time's unit and limit are the register map's: 6400 us is 6.4 ms.
const reg::RegisterInfo& kFilterTimeInfo = *reg::registerInfo(reg::FilterTime, reg::kWriteSingle);
const double kLongestFilterTimeMs = kFilterTimeInfo.maximum * kFilterTimeInfo.scale;
const double kMicrosecondsPerMs = 1 / kFilterTimeInfo.scale;
const QString kFilterTimeMessage = QString::fromUtf8(kFilterTimeInfo.rangeMessage);

// Check2 indexes.
constexpr int kEnaReset = 0;
constexpr int kPhaseErrorDetection = 1;
constexpr int kActiveEna = 2;

bool bitZero(quint16 value) { return value & 1; }

// Sets a check box as the load does; says whether its state changed (the
// drive tool's click action fires exactly then).
bool setCheckState(QCheckBox* box, bool set)
{
    const Qt::CheckState wanted = set ? Qt::Checked : Qt::Unchecked;
    if (box->checkState() == wanted)
        return false;
    box->setCheckState(wanted);
    return true;
}

} // namespace

const QList<InputOption>& inputOptions()
{
    static const QList<InputOption> options{
        {0, "Rising", reg::kFallingEdgeBit, false},   {1, "Falling", reg::kFallingEdgeBit, true},
        {2, "PUL/DIR", reg::kInputModeCwCcwBit, false}, {3, "CW/CCW", reg::kInputModeCwCcwBit, true},
        {4, "Low", reg::kDirectionHighBit, false},    {5, "High", reg::kDirectionHighBit, true},
    };
    return options;
}

InputSettings::InputSettings(ConfigContext& context, QWidget* page, QWidget* window)
    : QObject(page), context_(context)
{
    buildOptionGroups(page);
    buildEnableAndFilter(window);
}

// --- layout ------------------------------------------------------------------

QGroupBox* InputSettings::optionGroup(QWidget* parent, const QString& name, const QString& caption, int left,
                                      int top, QRadioButton*& first, QRadioButton*& second,
                                      const QString& firstName, const QString& firstCaption,
                                      const QString& secondName, const QString& secondCaption)
{
    // Each group has its own frame, which makes its two buttons exclusive by
    // themselves and keeps the arrow keys inside the group.
    auto* group = ui::frame(parent, name, caption, TwipsRect{left, top, 2055, 1695});
    first = ui::optionButton(group, firstName, firstCaption, TwipsRect{240, 480, 1695, 315});
    second = ui::optionButton(group, secondName, secondCaption, TwipsRect{240, 1020, 1695, 315});
    groups_.append(group);
    return group;
}

void InputSettings::buildOptionGroups(QWidget* page)
{
    auto* frame = ui::frame(page, QStringLiteral("Frame6"), QStringLiteral("Input Settings"),
                                  TwipsRect{4695, 120, 4815, 4215});
    inputButtons_.resize(inputOptions().size());
    alarmButtons_.resize(2);
    auto caption = [](int index) { return QString::fromUtf8(inputOptions().at(index).caption); };
    auto name = [](int index) { return QStringLiteral("Option1(%1)").arg(index); };

    optionGroup(frame, QStringLiteral("FrameInputMode"), QStringLiteral("Input Mode"), 240, 360,
                inputButtons_[2], inputButtons_[3], name(2), caption(2), name(3), caption(3));
    optionGroup(frame, QStringLiteral("FrameActiveEdge"), QStringLiteral("Active Edge"), 2520, 360,
                inputButtons_[0], inputButtons_[1], name(0), caption(0), name(1), caption(1));
    optionGroup(frame, QStringLiteral("FrameAlarmSignal"), reg::caption(reg::AlarmSignal), 240, 2280,
                alarmButtons_[0], alarmButtons_[1], QStringLiteral("Option2(0)"), QStringLiteral("Active Low"),
                QStringLiteral("Option2(1)"), QStringLiteral("Active High"));
    optionGroup(frame, QStringLiteral("FrameDirectionChange"), QStringLiteral("Direction Change"), 2520, 2280,
                inputButtons_[4], inputButtons_[5], name(4), caption(4), name(5), caption(5));

    inputButtons_[3]->setChecked(true);  // CW/CCW
    inputButtons_[1]->setChecked(true);  // Falling
    inputButtons_[4]->setChecked(true);  // Low; the alarm group starts with neither

    for (int index = 0; index < inputButtons_.size(); ++index)
        watchOption(inputButtons_[index], [this, index] {
            context_.runCommand([this, index] { inputOptionFocused(index); });
        });
    for (int index = 0; index < alarmButtons_.size(); ++index)
        watchOption(alarmButtons_[index], [this, index] {
            context_.runCommand([this, index] { alarmOptionFocused(index); });
        });
}

void InputSettings::buildEnableAndFilter(QWidget* window)
{
    auto* frame = ui::frame(window, QStringLiteral("Frame7"), QStringLiteral("Frame7"),
                                  TwipsRect{240, 9360, 9135, 1695});
    // The third box's caption says the enable input's level, which changes with its state.
    const QList<QString> captions{reg::caption(reg::EnaReset), reg::caption(reg::PhaseErrorDetection),
                                  kEnaActiveLow};
    const QList<int> lefts{2880, 240, 5520};
    for (int index = 0; index < captions.size(); ++index) {
        auto* box = new controls::ThreeStateBox(captions[index], frame);
        ui::setUp(box, QStringLiteral("Check2(%1)").arg(index), captions[index],
                  TwipsRect{lefts[index], 360, 2415, 315}, ui::controlFont());
        enaBoxes_.append(box);
        connect(box, &QCheckBox::clicked, this,
                [this, index] { context_.runCommand([this, index] { enaClicked(index); }); });
    }
    enaBoxes_[kEnaReset]->setCheckState(Qt::Checked);
    enaBoxes_[kPhaseErrorDetection]->setCheckState(Qt::PartiallyChecked);
    enaBoxes_[kActiveEna]->setCheckState(Qt::PartiallyChecked);

    filterEnable_ = new controls::ThreeStateBox(kFilterEnable, frame);
    ui::setUp(filterEnable_, QStringLiteral("Check3"), kFilterEnable, TwipsRect{240, 960, 2415, 315},
              ui::controlFont());
    connect(filterEnable_, &QCheckBox::clicked, this,
            [this] { context_.runCommand([this] { filterEnableClicked(); }); });

    const QString filterTimeCaption = reg::caption(reg::FilterTime);
    ui::label(frame, QStringLiteral("Label3"), filterTimeCaption, TwipsRect{2880, 990, 1575, 285});
    filterTime_ = ui::textBox(frame, QStringLiteral("Text10"), filterTimeCaption, QStringLiteral("0"),
                              TwipsRect{4560, 960, 975, 285});
    filterTime_->setFrame(false);
    showFilterOn(false);
    connect(filterTime_, &QLineEdit::textChanged, this, [this] { checkFilterTime(); });
    ui::NumericKeyFilter::install(filterTime_, [this] { context_.runCommand([this] { commitFilterTime(); }); });
    controls::watchFocus(filterTime_, this, {}, [this](Qt::FocusReason reason) {
        if (context_.focusActionsEnabled() && controls::isTechniciansFocusMove(reason))
            context_.runCommand([this] { commitFilterTime(); });
    });
    // The frame lies below the window's visible edge: what the technician
    // cannot see, he must not change unawares (Tab then Space once switched
    // phase error detection off). The load still sets these controls.
    ui::putOutOfReach(frame);
}

void InputSettings::buildEnableAndFilterPage(QWidget* page)
{
    auto* frame = ui::frame(page, QStringLiteral("FrameEnableAndFilter"), QStringLiteral("Enable and Filter"),
                            TwipsRect{240, 240, 9135, 1815});
    const QList<QString> names{QStringLiteral("enaResetBox"), QStringLiteral("phaseErrorDetectionBox"),
                               QStringLiteral("enaActiveBox")};
    const QList<int> lefts{2880, 240, 5520};
    for (int index = 0; index < enaBoxes_.size(); ++index)
        enaBoxesShown_.append(twinOf(enaBoxes_[index], frame, names[index], TwipsRect{lefts[index], 480, 2415, 315},
                                     [this, index] { context_.runCommand([this, index] { enaClicked(index); }); }));
    filterEnableShown_ = twinOf(filterEnable_, frame, QStringLiteral("filterEnableBox"),
                                TwipsRect{240, 1140, 2415, 315},
                                [this] { context_.runCommand([this] { filterEnableClicked(); }); });
    buildFilterTimeTwin(frame);
}

// A check box on the tab for one of the frame's: a click there sets the
// frame's box as a click would and runs its action; whatever sets the frame's
// box (the load, an action, a failure) shows on the tab.
controls::ThreeStateBox* InputSettings::twinOf(controls::ThreeStateBox* box, QWidget* page, const QString& name,
                                               TwipsRect at, std::function<void()> action)
{
    auto* twin = new controls::ThreeStateBox(box->text(), page);
    ui::setUp(twin, name, box->text(), at, ui::controlFont());
    twin->setCheckState(box->checkState());
    connect(twin, &QCheckBox::clicked, this, [box, twin, action = std::move(action)] {
        box->setCheckState(twin->checkState());
        action();
    });
    connect(box, &QCheckBox::stateChanged, twin, [box, twin] { twin->setCheckState(box->checkState()); });
    return twin;
}

void InputSettings::buildFilterTimeTwin(QWidget* page)
{
    const QString caption = reg::caption(reg::FilterTime);
    ui::label(page, QStringLiteral("filterTimeLabel"), caption, TwipsRect{2880, 1170, 1575, 285});
    filterTimeShown_ = ui::textBox(page, QStringLiteral("filterTimeBox"), caption, filterTime_->text(),
                                   TwipsRect{4560, 1140, 975, 285});
    // Typing goes through Text10, whose range check may replace it.
    connect(filterTimeShown_, &QLineEdit::textEdited, filterTime_, &QLineEdit::setText);
    // The box's text as it stands: a range check inside the change replaces
    // it before the change's own signal has reached here.
    connect(filterTime_, &QLineEdit::textChanged, filterTimeShown_, [this] {
        if (filterTimeShown_->text() != filterTime_->text())
            filterTimeShown_->setText(filterTime_->text());
    });
    ui::NumericKeyFilter::install(filterTimeShown_,
                                  [this] { context_.runCommand([this] { commitFilterTime(); }); });
    controls::watchFocus(filterTimeShown_, this, {}, [this](Qt::FocusReason reason) {
        if (context_.focusActionsEnabled() && controls::isTechniciansFocusMove(reason))
            context_.runCommand([this] { commitFilterTime(); });
    });
    showFilterTimeState();
}

// An option button acts each time it receives the focus: by a click, by an
// arrow key inside its group, or by Tab into its group, where the focus goes
// to the selected button.
//
// A click gives the focus on the mouse press, before the button has seen the
// press. The button a click focuses is selected at once, and the write runs
// only after the event that moved the focus has been delivered: were it to
// wait for the drive inside the press, the release would be served during
// that wait, before the press, and the click would be lost.
void InputSettings::watchOption(QRadioButton* button, std::function<void()> action)
{
    controls::watchFocus(
        button, this,
        [this, button, action = std::move(action)](Qt::FocusReason reason) {
            if (!context_.focusActionsEnabled() || !controls::isTechniciansFocusMove(reason))
                return;
            if (reason == Qt::MouseFocusReason)
                button->setChecked(true);
            const bool tabbedIn = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
            if (tabbedIn && !button->isChecked()) {
                for (auto* sibling : button->parentWidget()->findChildren<QRadioButton*>())
                    if (sibling->isChecked()) {
                        sibling->setFocus(reason);
                        return;
                    }
                // A group with no selection shows a setting the window does
                // not know: passing through it chooses nothing.
                return;
            }
            QTimer::singleShot(0, this, action);
        },
        {});
}

QList<QWidget*> InputSettings::lockedWhileTesting() const
{
    QList<QWidget*> locked{enaBoxes_.begin(), enaBoxes_.end()};
    locked << filterEnable_;
    locked.append({enaBoxesShown_.begin(), enaBoxesShown_.end()});
    if (filterEnableShown_)
        locked << filterEnableShown_;
    locked.append({groups_.begin(), groups_.end()});
    return locked;
}

// --- the load ----------------------------------------------------------------

bool InputSettings::showLoaded(quint16 regNumber, quint16 value)
{
    switch (regNumber) {
    case reg::PulseInputModeChoice: showLoadedInputWord(value); return true;
    case reg::FilterTime: showLoadedFilterTime(value); return true;
    case reg::FilteringEnable: showLoadedFilterEnable(value); return true;
    case reg::PhaseErrorDetection: showLoadedPhaseErrorDetection(value); return true;
    case reg::ActiveEna: showLoadedActiveEna(value); return true;
    case reg::AlarmSignal: showLoadedAlarmSignal(value); return true;
    case reg::EnaReset: showLoadedEnaReset(value); return true;
    default: return false;
    }
}

void InputSettings::showLoadedInputWord(quint16 word)
{
    context_.setInputConfigWord(word);
    inputButtons_[(word & reg::kFallingEdgeBit) ? 1 : 0]->setChecked(true);
    inputButtons_[(word & reg::kInputModeCwCcwBit) ? 3 : 2]->setChecked(true);
    inputButtons_[(word & reg::kDirectionHighBit) ? 5 : 4]->setChecked(true);
}

void InputSettings::showLoadedFilterTime(quint16 microseconds)
{
    // Setting the text runs the range check, as typing would.
    filterTime_->setText(ui::plainDecimal(microseconds / kMicrosecondsPerMs));
}

void InputSettings::showLoadedFilterEnable(quint16 value)
{
    if (setCheckState(filterEnable_, bitZero(value)))
        filterEnableClicked();
    filterEnable_->setText(kFilterEnable);
    showFilterOn(bitZero(value));
}

void InputSettings::setEnaBox(int index, bool set)
{
    if (setCheckState(enaBoxes_[index], set))
        enaClicked(index);
}

void InputSettings::showLoadedPhaseErrorDetection(quint16 value) { setEnaBox(kPhaseErrorDetection, bitZero(value)); }

void InputSettings::showLoadedActiveEna(quint16 value)
{
    setEnaBox(kActiveEna, bitZero(value));
    showPolarityCaption(bitZero(value));
}

void InputSettings::showPolarityCaption(bool activeHigh)
{
    const QString& caption = activeHigh ? kEnaActiveHigh : kEnaActiveLow;
    enaBoxes_[kActiveEna]->setText(caption);
    enaBoxes_[kActiveEna]->setAccessibleName(caption);
    if (!enaBoxesShown_.isEmpty()) {
        enaBoxesShown_[kActiveEna]->setText(caption);
        enaBoxesShown_[kActiveEna]->setAccessibleName(caption);
    }
}

void InputSettings::showLoadedAlarmSignal(quint16 value) { alarmButtons_[bitZero(value) ? 1 : 0]->setChecked(true); }

void InputSettings::showLoadedEnaReset(quint16 value) { setEnaBox(kEnaReset, bitZero(value)); }

// --- actions -----------------------------------------------------------------

void InputSettings::inputOptionFocused(int index)
{
    context_.beginTransfer(kCommunicating);

    const InputOption& option = inputOptions().at(index);
    quint16 word = context_.inputConfigWord();
    word = option.set ? quint16(word | option.bit) : quint16(word & ~option.bit);
    context_.setInputConfigWord(word);

    if (!context_.accountedWrite({.function = reg::kWriteSingle, .reg = reg::PulseInputModeChoice, .value = word})) {
        // The three groups share the word: none of them is known now.
        for (const char* group : {"FrameInputMode", "FrameActiveEdge", "FrameDirectionChange"})
            showNoneSelected(groupNamed(group));
        context_.reportTransferFailure();   // the panel keeps "Communication……"
        return;
    }
    context_.endTransfer();
}

void InputSettings::alarmOptionFocused(int index)
{
    const auto caption = [this](quint16 value) { return alarmButtons_.value(value & 1)->text(); };
    if (!context_.accountedWrite({.function = reg::kWriteSingle, .reg = reg::AlarmSignal, .value = quint16(index),
                                  .waitAfterSuccess = false},
                                 caption)) {
        showNoneSelected(groupNamed("FrameAlarmSignal"));
        context_.reportTransferFailure();
    }
}

QGroupBox* InputSettings::groupNamed(const char* name) const
{
    const auto found = std::ranges::find(groups_, QString::fromLatin1(name), &QObject::objectName);
    return found != groups_.end() ? *found : nullptr;
}

void InputSettings::showNoneSelected(QGroupBox* group)
{
    for (auto* button : group->findChildren<QRadioButton*>()) {
        button->setAutoExclusive(false);
        button->setChecked(false);
        button->setAutoExclusive(true);
    }
}

void InputSettings::enaClicked(int index)
{
    if (context_.suppressNextEnaClick()) {
        context_.setSuppressNextEnaClick(false);
        return;
    }
    const bool set = enaBoxes_[index]->isSet();
    switch (index) {
    case kEnaReset:
        context_.configTransfer(reg::kWriteSingle, reg::EnaReset, set);
        break;
    case kPhaseErrorDetection:
        context_.configTransfer(reg::kWriteSingle, reg::PhaseErrorDetection, set);
        break;
    case kActiveEna:
        if (!set)
            showPolarityCaption(false);
        context_.configTransfer(reg::kWriteSingle, reg::ActiveEna, set);
        if (set)
            showPolarityCaption(true);
        break;
    default:
        break;
    }
}

void InputSettings::filterEnableClicked()
{
    const bool enable = filterEnable_->isSet();
    if (enable)
        showFilterOn(true);
    else
        filterEnable_->setText(kFilterEnable);

    AttemptedWrite write;
    write.reg = reg::FilteringEnable;
    write.value = [enable] { return std::optional<quint16>(enable ? 1 : 0); };
    write.waitAfterSuccess = false;
    if (enable)
        write.beforeAttempt = [this] { filterEnable_->setText(kFilterEnable); };
    if (!context_.writeAttempts(write)) {
        context_.reportTransferFailure();   // an unchecked box leaves Text10 enabled
        return;
    }
    if (!enable)
        showFilterOn(false);
}

void InputSettings::showFilterOn(bool on)
{
    filterOn_ = on;
    showFilterTimeState();
}

void InputSettings::setTestRunning(bool running)
{
    testRunning_ = running;
    showFilterTimeState();
}

void InputSettings::showFilterTimeState()
{
    filterTime_->setEnabled(filterOn_ && !testRunning_);
    // Window background while the filter is on, the scroll-bar grey while it is off.
    QPalette colours = filterTime_->palette();
    const QPalette standard = filterTime_->style()->standardPalette();
    colours.setColor(QPalette::Base, filterOn_ ? standard.color(QPalette::Base) : standard.color(QPalette::Button));
    filterTime_->setPalette(colours);
    if (filterTimeShown_) {
        filterTimeShown_->setEnabled(filterTime_->isEnabled());
        filterTimeShown_->setPalette(colours);
    }
}

void InputSettings::checkFilterTime()
{
    if (!controls::replaceOutOfRange(filterTime_, 0, QStringLiteral("0"), kLongestFilterTimeMs, QStringLiteral("6.4")))
        return;
    // No icon and no title of its own: the application's title is shown.
    context_.boxes().show({kFilterTimeMessage, {}, drivelink::BoxIcon::None, drivelink::BoxButtons::Ok,
                           drivelink::BoxAnswer::Ok, {}});
}

void InputSettings::commitFilterTime()
{
    AttemptedWrite write;
    write.reg = reg::FilterTime;
    // Through plain decimal text, so that 0.1 ms gives exactly 100 microseconds.
    write.value = [this] {
        const double microseconds = ui::leadingNumber(filterTime_->text()) * kMicrosecondsPerMs;
        return drivelink::frames::toRegisterValue(float(ui::leadingNumber(ui::plainDecimal(microseconds))));
    };
    if (!context_.writeAttempts(write))
        context_.reportTransferFailure();
}

} // namespace configurations
