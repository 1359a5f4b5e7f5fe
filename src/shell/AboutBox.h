#pragma once

#include "ShellServices.h"

#include <QDialog>
#include <QPixmap>

class QLabel;

namespace shell {

// The program's icon, drawn at side × side logical pixels: a stepper motor's
// toothed rotor on a blue tile.
QPixmap programIcon(int side, qreal devicePixelRatio = 1.0);

// "Copyright © <first year>-<year> ... All rights reserved."
QString copyrightNotice(int currentYear);

// The About box ("Dialog"): program name, version, copyright and the links to
// the maker's two web sites. A link click opens the site and leaves the box open.
class AboutBox final : public QDialog {
    Q_OBJECT
public:
    static constexpr int kFirstCopyrightYear = 2009;

    AboutBox(ShellServices& services, QWidget* owner);

private:
    void buildControls();
    QLabel* addLink(const char* name, const QString& host, const QRect& geometry, int rightLimit);
    void addUnderline(const char* name, const QLabel* link, const QRect& laidOut);

    ShellServices& services_;
};

} // namespace shell
