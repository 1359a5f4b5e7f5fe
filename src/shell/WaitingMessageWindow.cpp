#include "WaitingMessageWindow.h"

#include "ui/FormKit.h"

#include <QLabel>
#include <QTimer>

namespace shell {

namespace {

QLabel* addLabel(QWidget* window, const char* name, const QString& text, QRect twips, double pointSize,
                 bool bold, const QColor& colour)
{
    auto* label = new QLabel(text, window);
    label->setObjectName(QLatin1String(name));
    label->setAccessibleName(text);
    label->setGeometry(ui::twipsRect(twips.x(), twips.y(), twips.width(), twips.height(), window));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

} // namespace

WaitingMessageWindow::WaitingMessageWindow(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint
                         | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmWaitingMessage"));
    setWindowTitle(QStringLiteral("Process in Progress"));
    setAttribute(Qt::WA_DeleteOnClose);
    // The program ends with its main window, whether or not this one is up.
    setAttribute(Qt::WA_QuitOnClose, false);
    setCursor(Qt::WaitCursor);
    setFixedSize(ui::twipsToPixels(QSize(5910, 1365), this));
    move(ui::twipsToPixels(QPoint(3000, 3000), this));

    addLabel(this, "lblWaitingMessage",
             QStringLiteral("This window will disappear automatically. Close it manually may cause malfunction."),
             QRect(360, 240, 5220, 615), 9.75, false, Qt::black);
    dots_ = addLabel(this, "lblDots", QString(), QRect(3240, 645, 1935, 375), 18, true, Qt::red);
    dots_->setWordWrap(false);
    dots_->setAccessibleName(QStringLiteral("Progress"));
    addLabel(this, "lblWwait", QStringLiteral("Plase Wait"), QRect(2040, 840, 1215, 375), 9.75, true, Qt::black);

    auto* timer = new QTimer(this);
    timer->setObjectName(QStringLiteral("Timer1"));
    timer->setInterval(kTimerIntervalMs);
    connect(timer, &QTimer::timeout, this, &WaitingMessageWindow::addDot);
    timer->start();
}

void WaitingMessageWindow::addDot()
{
    const QString full(kMostDots, QLatin1Char('.'));
    dots_->setText(dots_->text() == full ? QString() : dots_->text() + QLatin1Char('.'));
}

ProgressWindow::~ProgressWindow()
{
    delete window_;
}

void ProgressWindow::showWaitingMessage(const QString& caption)
{
    if (!window_)
        window_ = new WaitingMessageWindow(owner_);
    window_->setWindowTitle(caption);
    window_->show();
}

void ProgressWindow::hideWaitingMessage()
{
    delete window_;
}

} // namespace shell
