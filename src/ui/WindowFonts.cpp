/*
 * Builds a window's font from a face name, a point size and a weight, with a fallback chain of
 * faces.
 */
#include "WindowFonts.h"

#include <QStringList>

namespace ui {

QFont windowFont(const QString& face, double pointSize, bool bold)
{
    QFont font;
    // Qt tries the families in list order, so the face asked for wins wherever it is installed.
    font.setFamilies(QStringList{face, QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Arial"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("Nimbus Sans"),
                      QStringLiteral("Helvetica")});
    // The sans-serif hint decides the face when none of the listed families is found.
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

} // namespace ui
