/*
 * Shows a progress window with a row of red dots that a half-second timer grows and then empties
 * again. ProgressWindow creates the window on the first show and deletes it on hide. It tracks the
 * window through a QPointer, so closing the window by hand leaves the pointer null and the next
 * show creates a new one.
 */
#include "WaitingMessageWindow.h"

#include "ui/FormKit.h"

#include <QLabel>
#include <QTimer>

namespace shell {

namespace {

constexpr Qt::Alignment kTopLeft = Qt::AlignLeft | Qt::AlignTop;

// The window's own font at another size.
QFont fontAt(const QWidget* window, double pointSize, bool bold)
{
    QFont font = window->font();
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

} // namespace

WaitingMessageWindow::WaitingMessageWindow(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint
                         | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmWaitingMessage"));
    setWindowTitle(QStringLiteral("Process in Progress"));
    // Closing it by hand destroys the window, which clears ProgressWindow's QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    // The program ends with its main window, whether or not this one is up.
    setAttribute(Qt::WA_QuitOnClose, false);
    setCursor(Qt::WaitCursor);
    // Twips at 96 dpi give 394 x 91 px.
    setFixedSize(ui::twipsToPixels(QSize(5910, 1365), this));
    move(ui::twipsToPixels(QPoint(3000, 3000), this));

    auto* message = ui::textLabel(
        this, QStringLiteral("lblWaitingMessage"),
        QStringLiteral("This window will disappear automatically. Close it manually may cause malfunction."),
        {360, 240, 5220, 615}, kTopLeft, fontAt(this, 9.75, false));
    message->setWordWrap(true);
    ui::setTextColor(message, Qt::black);
    dots_ = ui::textLabel(this, QStringLiteral("lblDots"), QString(), {3240, 645, 1935, 375}, kTopLeft,
                          fontAt(this, 18, true));
    dots_->setAccessibleName(QStringLiteral("Progress"));
    ui::setTextColor(dots_, Qt::red);
    auto* wait = ui::textLabel(this, QStringLiteral("lblWwait"), QStringLiteral("Plase Wait"), {2040, 840, 1215, 375},
                               kTopLeft, fontAt(this, 9.75, true));
    wait->setWordWrap(true);
    ui::setTextColor(wait, Qt::black);

    // The timer is parented to the window, so it stops when the window is destroyed.
    auto* timer = new QTimer(this);
    timer->setObjectName(QStringLiteral("Timer1"));
    timer->setInterval(kTimerIntervalMs);
    connect(timer, &QTimer::timeout, this, &WaitingMessageWindow::addDot);
    timer->start();
}

void WaitingMessageWindow::addDot()
{
    const QString full(kMostDots, QLatin1Char('.'));
    // At kMostDots dots the next tick clears the row, and the tick after that shows one dot.
    dots_->setText(dots_->text() == full ? QString() : dots_->text() + QLatin1Char('.'));
}

ProgressWindow::~ProgressWindow()
{
    // Deletes whatever window is still up; a QPointer that is already null makes this do nothing.
    delete window_;
}

void ProgressWindow::showWaitingMessage(const QString& caption)
{
    // A window that is still up is reused, and only its title changes.
    if (!window_)
        window_ = new WaitingMessageWindow(owner_);
    window_->setWindowTitle(caption);
    window_->show();
}

void ProgressWindow::hideWaitingMessage()
{
    // The QPointer goes null here, so the next show creates the window again.
    delete window_;
}

} // namespace shell
