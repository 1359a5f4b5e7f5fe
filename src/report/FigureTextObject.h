#pragma once

#include "TuningRuns.h"

#include <QObject>
#include <QTextObjectInterface>

#include <vector>

class QTextDocument;

namespace report {

// The step figure inside the report's text, drawn by the figure's own painter
// wherever the document is drawn: on a PDF page its lines and words stay
// lines and words at any zoom, where a picture would turn to pixels.
class FigureTextObject : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    static constexpr int kObjectType = QTextFormat::UserObject + 1;

    // Registers the figure with the document's layout; the document owns it.
    static void registerWith(QTextDocument& document, std::vector<TuningRun> runs);
    // Puts the figure, widthUnits wide in the layout's units, where the
    // picture named imageName stands.
    static void replaceImage(QTextDocument& document, const QString& imageName, qreal widthUnits);

    QSizeF intrinsicSize(QTextDocument* document, int positionInDocument, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int positionInDocument,
                    const QTextFormat& format) override;

private:
    explicit FigureTextObject(std::vector<TuningRun> runs, QObject* parent);

    std::vector<TuningRun> runs_;
};

} // namespace report
