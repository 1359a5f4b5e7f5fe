#include "PortBox.h"

#include "link/PortMap.h"

#include <QAbstractItemView>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace shell {

PortBox::PortBox(QWidget* parent) : QComboBox(parent)
{
    connect(this, &QComboBox::currentIndexChanged, this, [this] { setToolTip(currentText()); });
}

QString PortBox::closedText() const
{
    const int portNumber = currentData().toInt();
    return portNumber > 0 ? drivelink::PortMap::comName(portNumber) : currentText();
}

void PortBox::entriesChanged()
{
    setToolTip(currentText());
    // The list's width: the widest entry, the frame, and room for a scroll bar
    // should the screen be too short for twelve rows.
    QAbstractItemView* list = view();
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    list->setMinimumWidth(list->sizeHintForColumn(0) + 2 * list->frameWidth() + scrollBar);
}

void PortBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText = closedText();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

} // namespace shell
