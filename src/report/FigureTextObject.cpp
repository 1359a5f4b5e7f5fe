/*
 * Puts the step figure into a rich-text document as a text object that paints it directly, instead
 * of as a picture. registerWith makes a FigureTextObject holding the runs and registers it with
 * the document's layout under kObjectType. replaceImage then swaps the named image's character for
 * an object character of that type, carrying the wanted width. When laying out and drawing that
 * character, the layout asks intrinsicSize for its size and drawObject to paint it. The handler
 * must be registered before the document is laid out or drawn, or the layout has nothing to draw
 * that character with.
 */
#include "FigureTextObject.h"

#include "StepFigurePainter.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

namespace report {

namespace {
// A property key above Qt's own range; replaceImage stores the figure's width under it and
// intrinsicSize reads it back from the same format.
constexpr int kWidthProperty = QTextFormat::UserProperty + 1;
} // namespace

FigureTextObject::FigureTextObject(std::vector<TuningRun> runs, QObject* parent)
    : QObject(parent), runs_(std::move(runs))
{
}

void FigureTextObject::registerWith(QTextDocument& document, std::vector<TuningRun> runs)
{
    // The document is the QObject parent, so the figure is deleted with the document and lives as
    // long as the layout that calls it.
    auto* figure = new FigureTextObject(std::move(runs), &document);
    document.documentLayout()->registerHandler(kObjectType, figure);
}

void FigureTextObject::replaceImage(QTextDocument& document, const QString& imageName, qreal widthUnits)
{
    // Only the first image named imageName is replaced (the return below); an image takes one
    // character, so the selection from the fragment's start to one position on covers exactly it.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (!format.isImageFormat() || format.toImageFormat().name() != imageName)
                continue;
            QTextCursor cursor(&document);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + 1, QTextCursor::KeepAnchor);
            QTextCharFormat figure;
            figure.setObjectType(kObjectType);
            figure.setProperty(kWidthProperty, widthUnits);
            // Typing over the selection replaces the image character with one object character
            // whose format routes drawing to the registered handler.
            cursor.insertText(QString(QChar::ObjectReplacementCharacter), figure);
            return;
        }
    }
}

QSizeF FigureTextObject::intrinsicSize(QTextDocument*, int, const QTextFormat& format)
{
    const qreal width = format.doubleProperty(kWidthProperty);
    // The height keeps the figure's proportions: at the painter's 800 x 580, a width of 400 gives
    // 400 × 580 / 800 = 290.
    return {width, width * kFigureSize.height() / kFigureSize.width()};
}

void FigureTextObject::drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int, const QTextFormat&)
{
    painter->save();
    painter->translate(rect.topLeft());
    // Scaling maps the figure's logical size onto rect, so the painter draws in its own fixed
    // coordinates at whatever size the layout chose; save and restore hand the layout's painter
    // back unchanged.
    painter->scale(rect.width() / kFigureSize.width(), rect.height() / kFigureSize.height());
    paintStepFigure(*painter, runs_);
    painter->restore();
}

} // namespace report
