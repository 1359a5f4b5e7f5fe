#include "AboutBox.h"

#include "AppTitle.h"
#include "WebSites.h"
#include "ui/FormKit.h"
#include "ui/ScreenFit.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QtMath>

#include <numbers>

#include <algorithm>
#include <functional>

namespace shell {

namespace {

// Layout in twips, within the client area.
constexpr QSize kBoxSize(5610, 2925);
constexpr QPoint kOpeningPosition(3000, 2000);
constexpr int kUnderlineTop = 2100;

constexpr int kRightMargin = 240;
constexpr qreal kSmallestPointSize = 6.5;

const QColor kLinkBlue(0, 0, 255);
const QString kDialogFontFamily = QStringLiteral("MS Sans Serif");

// A label that acts as a web link: click it, or focus it and press Space.
class LinkLabel final : public QLabel {
public:
    LinkLabel(const QString& text, QWidget* parent, std::function<void()> activate)
        : QLabel(text, parent), activate_(std::move(activate))
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            activate_();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // Enter is the box's: it presses OK, as in any dialog.
        switch (event->key()) {
        case Qt::Key_Space:
            activate_();
            break;
        default:
            QLabel::keyPressEvent(event);
        }
    }

private:
    std::function<void()> activate_;
};

QFont dialogFont(qreal pointSize, bool bold = false) { return ui::windowFont(kDialogFontFamily, pointSize, bold); }

int textWidth(const QLabel* label, const QFont& font)
{
    return QFontMetrics(font).horizontalAdvance(label->text()) + 2 * label->margin() + 2;
}

// The fonts here may run wider than the ones the layout was drawn for. A label
// whose text does not fit grows to the right, up to rightLimit (pixels), and
// then its font shrinks until the text fits; its place stays as laid out.
void fitText(QLabel* label, int rightLimit)
{
    QFont font = label->font();
    if (textWidth(label, font) <= label->width())
        return;
    label->resize(std::max(label->width(), std::min(textWidth(label, font), rightLimit - label->x())),
                  label->height());
    while (textWidth(label, font) > label->width() && font.pointSizeF() > kSmallestPointSize)
        font.setPointSizeF(font.pointSizeF() - 0.25);
    label->setFont(font);
}

} // namespace

QPixmap programIcon(int side, qreal devicePixelRatio)
{
    QPixmap pixmap(qCeil(side * devicePixelRatio), qCeil(side * devicePixelRatio));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);

    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(0.5, 0.5, side - 1.0, side - 1.0);

    QLinearGradient blue(tile.topLeft(), tile.bottomRight());
    blue.setColorAt(0, QColor(40, 110, 200));
    blue.setColorAt(1, QColor(10, 40, 110));
    painter.setPen(QPen(QColor(5, 20, 60), 1));
    painter.setBrush(blue);
    painter.drawRoundedRect(tile, side * 0.18, side * 0.18);

    // The rotor: a toothed disc, fifty teeth on a real one, twelve here.
    const QPointF centre = tile.center();
    const qreal outer = side * 0.36;
    const qreal inner = side * 0.29;
    constexpr int kTeeth = 12;
    QPainterPath rotor;
    for (int i = 0; i < 2 * kTeeth; ++i) {
        const qreal radius = i % 2 ? inner : outer;
        const qreal from = 2 * std::numbers::pi * i / (2 * kTeeth);
        const qreal to = 2 * std::numbers::pi * (i + 1) / (2 * kTeeth);
        const QPointF a = centre + QPointF(radius * qCos(from), radius * qSin(from));
        const QPointF b = centre + QPointF(radius * qCos(to), radius * qSin(to));
        if (i == 0)
            rotor.moveTo(a);
        else
            rotor.lineTo(a);
        rotor.lineTo(b);
    }
    rotor.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(235, 240, 250));
    painter.drawPath(rotor);

    // The shaft, and one step marked in orange.
    painter.setBrush(QColor(10, 40, 110));
    painter.drawEllipse(centre, side * 0.11, side * 0.11);
    painter.setPen(QPen(QColor(255, 150, 20), qMax(1.5, side * 0.07), Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(centre, centre + QPointF(0, -outer * 0.95));
    return pixmap;
}

QString copyrightNotice(int currentYear)
{
    return QStringLiteral("Copyright \u00A9 %1-%2 Corvath. All rights reserved.")
        .arg(AboutBox::kFirstCopyrightYear)
        .arg(currentYear);
}

AboutBox::AboutBox(ShellServices& services, QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                         | Qt::WindowCloseButtonHint),
      services_(services)
{
    setObjectName(QStringLiteral("Dialog"));
    setWindowTitle(kApplicationTitle);
    setFixedSize(ui::twipsToPixels(kBoxSize, this));
    buildControls();

    const QScreen* shownOn = screen();
    move((shownOn ? shownOn->geometry().topLeft() : QPoint()) + ui::twipsToPixels(kOpeningPosition, this));
    ui::fitOnScreen(this);
}

void AboutBox::buildControls()
{
    const auto twips = [this](int left, int top, int width, int height) {
        return ui::twipsRect(left, top, width, height, this);
    };
    const int rightLimit = width() - ui::twipsToPixels(kRightMargin, this);

    auto* image = new QLabel(this);
    image->setObjectName(QStringLiteral("Image1"));
    image->setAccessibleName(kApplicationTitle);
    image->setGeometry(twips(480, 240, 480, 480));
    image->setPixmap(programIcon(image->width(), devicePixelRatioF()));

    auto* name = ui::textLabel(this, QStringLiteral("Label1"), kApplicationTitle, {1200, 360, 3975, 495},
                               Qt::AlignLeft | Qt::AlignVCenter, dialogFont(12, true));
    ui::setTextColor(name, Qt::black);
    fitText(name, rightLimit);

    fitText(ui::textLabel(this, QStringLiteral("lblFirmWareVersion"), QStringLiteral("Version 1.0"),
                          {2640, 840, 975, 375}),
            rightLimit);

    // The year range ends with the year the box is opened in.
    fitText(ui::textLabel(this, QStringLiteral("Label2"), copyrightNotice(services_.tools.clock.today().year()),
                          {1200, 1502, 3615, 255}),
            rightLimit);

    const ui::TwipsRect slash{2640, 1920, 135, 255};
    auto* mainSite = addLink("lblCorvathWebLink", web::kMainSiteHost, twips(720, 1828, 1815, 255),
                             ui::twipsToPixels(slash.left, this));
    ui::textLabel(this, QStringLiteral("Label3(0)"), QStringLiteral("/"), slash);
    auto* regionalSite =
        addLink("lblCorvathUSAWebLink", web::kRegionalSiteHost, twips(2820, 1828, 2175, 255), rightLimit);
    // The two links in one size, whichever had to shrink more.
    QFont linkFont = mainSite->font();
    linkFont.setPointSizeF(std::min(mainSite->font().pointSizeF(), regionalSite->font().pointSizeF()));
    mainSite->setFont(linkFont);
    regionalSite->setFont(linkFont);
    addUnderline("Line1", mainSite, twips(720, kUnderlineTop, 2520 - 720, 15));
    addUnderline("Line2", regionalSite, twips(2820, kUnderlineTop, 4951 - 2820, 15));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("Command1(1)"));
    ok->setAccessibleName(ok->text());
    ok->setGeometry(twips(2040, 2280, 1335, 375));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // The box opens with OK focused, so Enter closes it and opens no web page.
    ok->setFocus(Qt::OtherFocusReason);
}

QLabel* AboutBox::addLink(const char* name, const QString& host, const QRect& geometry, int rightLimit)
{
    auto* link = new LinkLabel(host, this, [this, host] { services_.urls.open(web::siteUrl(host)); });
    link->setObjectName(QLatin1String(name));
    link->setAccessibleName(host);
    link->setFont(dialogFont(9.75));
    link->setGeometry(geometry);
    ui::setTextColor(link, kLinkBlue);
    fitText(link, rightLimit);
    return link;
}

// One pixel high (at least), from the line's laid-out start to the end of the
// link's text as it came out.
void AboutBox::addUnderline(const char* name, const QLabel* link, const QRect& laidOut)
{
    auto* line = new QWidget(this);
    line->setObjectName(QLatin1String(name));
    const int textEnd = link->x() + std::min(link->width(), textWidth(link, link->font()));
    line->setGeometry(laidOut.x(), laidOut.y(), std::max(1, textEnd - laidOut.x()), std::max(1, laidOut.height()));
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, kLinkBlue);
    line->setPalette(palette);
    line->setAutoFillBackground(true);
}

} // namespace shell
