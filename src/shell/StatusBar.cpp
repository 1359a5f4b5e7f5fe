/*
 * Builds the main window's status bar from nine numbered panels, a status text with a lamp
 * picture, a last-file-written label and a hidden Reconnect button. The status text is worked out
 * again by showStatus each time the asked text, the line's state, the drive wait or the count of
 * open boxes changes. Lamp pictures are found by name in a bitmap folder, ignoring leading slashes
 * and letter case. StatusWatchedBoxes wraps the message boxes so that the bar counts how many are
 * open.
 */
#include "StatusBar.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace shell {

namespace {
constexpr int kClockIntervalMs = 1000;
// Any one of the lamps tells the folder that holds them.
const QString kIdleLampFile = QStringLiteral("lamp01.bmp");
const QString kBusyLampFile = QStringLiteral("Lamp02.bmp");
} // namespace

const QString StatusBar::kNoDriveText = QStringLiteral("No drive connected");

QString lampBitmapFolder(const QString& programFolder)
{
    const QDir beside(programFolder);
    if (beside.exists(kIdleLampFile))
        return beside.path();
    // Without the idle lamp beside the program, the path given at build time by
    // AXIVANE_DATA_FROM_BIN, taken from the program folder, is used; cleanPath folds any ".." in
    // it.
    return QDir::cleanPath(beside.filePath(QStringLiteral(AXIVANE_DATA_FROM_BIN)));
}

StatusBar::StatusBar(QString bitmapFolder, QWidget* parent)
    : QStatusBar(parent),
      bitmapFolder_(bitmapFolder.isEmpty() ? lampBitmapFolder(QCoreApplication::applicationDirPath())
                                          : std::move(bitmapFolder))
{
    setObjectName(QStringLiteral("StatusBar1"));
    setSizeGripEnabled(false);

    addPanel(1, QStringLiteral("Status:"), 0);

    // Panel 2 holds the lamp picture to the left of the status text.
    auto* statusPanel = new QFrame(this);
    statusPanel->setFrameShape(QFrame::StyledPanel);
    statusPanel->setFrameShadow(QFrame::Sunken);
    statusPanel->setObjectName(QStringLiteral("Panel(2)"));
    auto* layout = new QHBoxLayout(statusPanel);
    layout->setContentsMargins(2, 0, 2, 0);
    lamp_ = new QLabel(statusPanel);
    lamp_->setObjectName(QStringLiteral("Panel(2).Picture"));
    lamp_->setAccessibleName(QStringLiteral("Status lamp"));
    statusText_ = new QLabel(statusPanel);
    statusText_->setObjectName(QStringLiteral("Panel(2).Text"));
    statusText_->setAccessibleName(QStringLiteral("Status"));
    statusText_->setMinimumWidth(120);
    layout->addWidget(lamp_);
    layout->addWidget(statusText_, 1);
    addWidget(statusPanel, 2);

    // Panel 3 shows the line; its text and accessible name are set later by showLine and
    // setLineOpen.
    line_ = addPanel(3, {}, 1);
    addPanel(4, {}, 1);
    // Beside the numbered panels: the last file written.
    fileWritten_ = new QLabel(this);
    fileWritten_->setObjectName(QStringLiteral("fileWrittenPanel"));
    fileWritten_->setAccessibleName(QStringLiteral("File written"));
    fileWritten_->setTextFormat(Qt::PlainText);
    addWidget(fileWritten_, 2);
    addPanel(5, QStringLiteral("Corvath Technology Co.,Ltd."), 0);
    addPanel(6, QStringLiteral("Date:"), 0);
    date_ = addPanel(7, {}, 0);
    addPanel(8, QStringLiteral("Time:"), 0);
    time_ = addPanel(9, {}, 0);
    date_->setAccessibleName(QStringLiteral("Date"));
    time_->setAccessibleName(QStringLiteral("Time"));

    reconnect_ = new QToolButton(this);
    reconnect_->setObjectName(QStringLiteral("reconnectButton"));
    reconnect_->setAccessibleName(QStringLiteral("Reconnect"));
    reconnect_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    addPermanentWidget(reconnect_);
    reconnect_->hide();

    // Filled once before the timer starts, so the date and time show at once rather than a second
    // later.
    refreshClock();
    clockTimer_ = new QTimer(this);
    clockTimer_->setInterval(kClockIntervalMs);
    connect(clockTimer_, &QTimer::timeout, this, &StatusBar::refreshClock);
    clockTimer_->start();
}

QLabel* StatusBar::addPanel(int number, const QString& text, int stretch)
{
    auto* panel = new QLabel(text, this);
    panel->setObjectName(QStringLiteral("Panel(%1)").arg(number));
    // Panels without text get "Panel n" as their accessible name.
    panel->setAccessibleName(text.isEmpty() ? QStringLiteral("Panel %1").arg(number) : text);
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFrameShadow(QFrame::Sunken);
    addWidget(panel, stretch);
    return panel;
}

void StatusBar::showFileWritten(const QString& path)
{
    const QString native = QDir::toNativeSeparators(path);
    fileWritten_->setText(QStringLiteral("Saved %1").arg(native));
    fileWritten_->setToolTip(native);
}

void StatusBar::setStatusText(const QString& text)
{
    askedText_ = text;
    showStatus();
}

void StatusBar::setWaitingForDrive(bool waiting)
{
    waitingForDrive_ = waiting;
    showStatus();
}

void StatusBar::setBoxShown(bool shown)
{
    // Counts nested boxes; clamped at zero, so an extra false cannot make the count negative and
    // stop the wait word from coming back.
    boxesShown_ = std::max(0, boxesShown_ + (shown ? 1 : -1));
    showStatus();
}

void StatusBar::showStatus()
{
    QString text = askedText_;
    // Only the two status words are rewritten; any other text is shown as asked.
    const bool statusWord = text == drivelink::kStatusWait || text == drivelink::kStatusReady;
    if (lineOpen_ && statusWord)
        text = waitingForDrive_ && boxesShown_ == 0 ? drivelink::kStatusWait : drivelink::kStatusReady;
    else if (!lineOpen_ && statusWord)
        text.clear();  // neither word may claim a line that is not there
    statusText_->setText(text);
    // The lamp is left alone when showLamp has not set a lamp or the line is closed.
    if (lampFile_.isEmpty() || !lineOpen_)
        return;
    if (text == drivelink::kStatusWait)
        showLampPicture(kBusyLampFile);
    else if (text == drivelink::kStatusReady)
        showLampPicture(kIdleLampFile);
    else
        showLampPicture(lampFile_);
}

QString StatusBar::statusText() const
{
    return statusText_->text();
}

void StatusBar::showLamp(const QString& fileName)
{
    // A name that does not resolve is ignored and the previous lamp stays; so is any name while
    // the line is closed.
    if (!lineOpen_ || findBitmap(fileName).isEmpty())
        return;
    lampFile_ = fileName;
    showStatus();
}

void StatusBar::showLampPicture(const QString& fileName)
{
    const QString path = findBitmap(fileName);
    if (path.isEmpty())
        return;
    QPixmap picture;
    // A file that fails to load leaves the old picture in place.
    if (!picture.load(path))
        return;
    lamp_->setPixmap(picture);
}

void StatusBar::setLineOpen(bool open)
{
    lineOpen_ = open;
    if (!open) {
        lamp_->clear();
        lampFile_.clear();
        // Empty at start, as laid out; once a line has been open, it says so.
        line_->setText(lineShown_ ? kNoDriveText : QString());
        line_->setAccessibleName(lineShown_ ? QStringLiteral("Line: %1").arg(kNoDriveText) : QStringLiteral("Panel 3"));
    }
    showStatus();
}

void StatusBar::showLine(const QString& entry)
{
    lineShown_ = true;
    line_->setText(entry);
    line_->setToolTip(QStringLiteral("The line to the drive"));
    line_->setAccessibleName(entry.isEmpty() ? QStringLiteral("Panel 3") : QStringLiteral("Line: %1").arg(entry));
}

QString StatusBar::findBitmap(const QString& fileName) const
{
    // The windows name their lamps as "\Lamp02.bmp": a name in the program's folder.
    QString wanted = fileName;
    // Every leading slash or backslash is stripped; a name made only of them gives an empty
    // result.
    while (wanted.startsWith(QLatin1Char('\\')) || wanted.startsWith(QLatin1Char('/')))
        wanted.remove(0, 1);
    if (wanted.isEmpty())
        return {};
    const QDir folder(bitmapFolder_);
    // An exact match comes first; the case-insensitive scan then finds "lamp02.bmp" on a file
    // system where case matters.
    if (folder.exists(wanted))
        return folder.filePath(wanted);
    const QStringList entries = folder.entryList(QDir::Files | QDir::Readable);
    for (const QString& entry : entries) {
        if (entry.compare(wanted, Qt::CaseInsensitive) == 0)
            return folder.filePath(entry);
    }
    return {};
}

void StatusBar::refreshClock()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale;
    // Uses the default QLocale's short formats for the date and the time.
    date_->setText(locale.toString(now.date(), QLocale::ShortFormat));
    time_->setText(locale.toString(now.time(), QLocale::ShortFormat));
}

} // namespace shell

namespace shell {

drivelink::BoxAnswer StatusWatchedBoxes::show(const drivelink::MessageBoxRequest& box)
{
    // bar_ may be null; the box is then shown without being counted.
    if (bar_)
        bar_->setBoxShown(true);
    const drivelink::BoxAnswer answer = boxes_.show(box);
    if (bar_)
        bar_->setBoxShown(false);
    return answer;
}

void StatusBar::offerReconnect(QAction* reconnect, const QString& device, bool deviceBack)
{
    // The default action is replaced only when a different action is offered.
    if (reconnect_->defaultAction() != reconnect)
        reconnect_->setDefaultAction(reconnect);
    // The action's own tooltip would only repeat its text.
    const QString tip = deviceBack ? QStringLiteral("%1 is there again: connect to it as before").arg(device)
                                   : QStringLiteral("Waiting for %1 to come back").arg(device);
    reconnect_->setToolTip(tip);
    reconnect_->setAccessibleDescription(tip);
    reconnect_->show();
}

void StatusBar::withdrawReconnect()
{
    reconnect_->hide();
}

void StatusBar::showLineSettings(const drivelink::LineSettings& settings)
{
    // Default settings clear the bar's tooltip; anything else is described in it.
    setToolTip(settings.isDefault() ? QString() : QStringLiteral("Line settings: %1").arg(settings.describe()));
}

} // namespace shell
