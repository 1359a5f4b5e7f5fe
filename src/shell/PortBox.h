#pragma once

#include <QComboBox>

namespace shell {

// The Connect to Drive port list, combo1(0). Its entries read "COM1
// (/dev/ttyUSB0)", too long for the narrow box: closed, the box shows the COM
// name alone and the whole entry in its tooltip; the drop-down list is made
// wide enough for every entry whole.
class PortBox final : public QComboBox {
    Q_OBJECT
public:
    explicit PortBox(QWidget* parent = nullptr);

    // What the closed box shows: "COM1" of "COM1 (/dev/ttyUSB0)".
    QString closedText() const;
    // After the entries change: the tooltip and the drop-down's width follow them.
    void entriesChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace shell
