/*
 * Builds the Line Settings dialog and checks its two text boxes. The constructor lays out an
 * explanation, the reply-wait and attempts boxes with their limit labels, and OK, Cancel and
 * Defaults; showSettings fills the boxes from a LineSettings. OK runs the overridden accept, which
 * parses through typedSettings and, only on success, stores the values in settings_ and closes. A
 * refusal shows a warning box and puts the cursor back in the box at fault. askLineSettings runs
 * the dialog window-modally and returns the stored settings only when it was accepted.
 */
#include "LineSettingsDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace shell {

namespace {

using drivelink::LineSettings;

// Shared by the window title, its accessible name and the title of every refusal box.
const QString kTitle = QStringLiteral("Line Settings");

QLineEdit* numberBox(const char* name, const QString& accessibleName, QWidget* parent)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(QLatin1String(name));
    box->setAccessibleName(accessibleName);
    // Six characters caps the text length; the numeric limits themselves are checked only on OK.
    box->setMaxLength(6);
    return box;
}

// "1000" -> 1000; anything but a whole number (blank, "1e3", "12.5") -> nothing.
std::optional<int> wholeNumber(const QString& text)
{
    bool ok = false;
    // Trimmed first, so " 250 " gives 250; toInt reads only a plain integer, so "1e3" or "12.5"
    // fails and yields nothing.
    const int value = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

LineSettingsDialog::LineSettingsDialog(const LineSettings& current, drivelink::MessageBoxes& boxes, QWidget* owner)
    : QDialog(owner), boxes_(boxes), settings_(current)
{
    setObjectName(QStringLiteral("lineSettingsDialog"));
    setWindowTitle(kTitle);
    setAccessibleName(kTitle);

    auto* explanation = new QLabel(
        QStringLiteral("For a drive behind a slow adapter or a radio link. The reply wait is how long the drive may "
                       "take to answer; the line's own pacing of %1 ms is the least. Every exchange waits the time "
                       "beyond %1 ms longer before it looks for the reply. The attempts are those of a usual "
                       "exchange; exchanges tried fewer times keep their share.")
            .arg(LineSettings::kDefaultReplyWaitMs),
        this);
    explanation->setObjectName(QStringLiteral("lineSettingsExplanation"));
    explanation->setWordWrap(true);

    replyWait_ = numberBox("replyWaitBox", QStringLiteral("Reply wait (ms)"), this);
    attempts_ = numberBox("attemptsBox", QStringLiteral("Attempts"), this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Reply wait (ms):"), replyWait_);
    form->addRow(QString(), new QLabel(QStringLiteral("%1 to %2, %3 by default")
                                           .arg(LineSettings::kLeastReplyWaitMs)
                                           .arg(LineSettings::kMostReplyWaitMs)
                                           .arg(LineSettings::kDefaultReplyWaitMs),
                                       this));
    form->addRow(QStringLiteral("&Attempts:"), attempts_);
    form->addRow(QString(), new QLabel(QStringLiteral("%1 to %2, %3 by default")
                                           .arg(LineSettings::kLeastAttempts)
                                           .arg(LineSettings::kMostAttempts)
                                           .arg(LineSettings::kDefaultAttempts),
                                       this));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel
                                             | QDialogButtonBox::RestoreDefaults,
                                         this);
    buttons->setObjectName(QStringLiteral("lineSettingsButtons"));
    QPushButton* defaults = buttons->button(QDialogButtonBox::RestoreDefaults);
    defaults->setObjectName(QStringLiteral("defaultsButton"));
    defaults->setText(QStringLiteral("&Defaults"));
    defaults->setAccessibleName(QStringLiteral("Defaults"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okButton"));
    buttons->button(QDialogButtonBox::Ok)->setAccessibleName(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(QStringLiteral("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &LineSettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &LineSettingsDialog::reject);
    // Defaults only refills the boxes from a default-constructed LineSettings; nothing is taken
    // until OK.
    connect(defaults, &QPushButton::clicked, this, [this] { showSettings(LineSettings{}); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(explanation);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(420);
    // Run last, once both boxes exist.
    showSettings(current);
}

void LineSettingsDialog::showSettings(const LineSettings& settings)
{
    replyWait_->setText(QString::number(settings.replyWaitMs));
    attempts_->setText(QString::number(settings.attempts));
}

std::optional<LineSettings> LineSettingsDialog::typedSettings()
{
    const auto replyWait = wholeNumber(replyWait_->text());
    const auto attempts = wholeNumber(attempts_->text());
    // A box that did not parse becomes -1 here, but the checks below test the optional first. The
    // message quotes the box's raw text, not the -1.
    LineSettings typed{replyWait.value_or(-1), attempts.value_or(-1)};
    // Name the first box that is wrong, with what it holds as typed.
    if (!replyWait || typed.replyWaitMs < LineSettings::kLeastReplyWaitMs
        || typed.replyWaitMs > LineSettings::kMostReplyWaitMs) {
        refuse(QStringLiteral("The reply wait must be from %1 to %2 ms, not \"%3\".")
                   .arg(LineSettings::kLeastReplyWaitMs)
                   .arg(LineSettings::kMostReplyWaitMs)
                   .arg(replyWait_->text()),
               replyWait_);
        return std::nullopt;
    }
    // Any problem() text is reported as an attempts message; by this point the reply wait has
    // already passed its own range check.
    if (!attempts || !typed.problem().isEmpty()) {
        refuse(QStringLiteral("The number of attempts must be from %1 to %2, not \"%3\".")
                   .arg(LineSettings::kLeastAttempts)
                   .arg(LineSettings::kMostAttempts)
                   .arg(attempts_->text()),
               attempts_);
        return std::nullopt;
    }
    return typed;
}

void LineSettingsDialog::refuse(const QString& text, QLineEdit* box)
{
    boxes_.show({text, kTitle, drivelink::BoxIcon::Warning, drivelink::BoxButtons::Ok, drivelink::BoxAnswer::Ok, {}});
    // Focus and a full selection let the user type over the rejected value at once.
    box->setFocus();
    box->selectAll();
}

void LineSettingsDialog::accept()
{
    const auto typed = typedSettings();
    // On refusal QDialog::accept is skipped, so the dialog stays open and settings_ keeps its
    // earlier values.
    if (!typed)
        return;
    settings_ = *typed;
    QDialog::accept();
}

std::optional<LineSettings> askLineSettings(const LineSettings& current, drivelink::MessageBoxes& boxes,
                                            QWidget* owner)
{
    LineSettingsDialog dialog(current, boxes, owner);
    // Window-modal: it blocks its owner's window, not the whole application.
    dialog.setWindowModality(Qt::WindowModal);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Only an accepted dialog reaches here, so settings() holds what OK took.
    return dialog.settings();
}

} // namespace shell
