#include "NumericKeyFilter.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace ui {

NumericKeyFilter::NumericKeyFilter(QLineEdit* box, std::function<void()> onEnter,
                                   std::function<void()> onKey)
    : QObject(box), onEnter_(std::move(onEnter)), onKey_(std::move(onKey))
{
}

NumericKeyFilter* NumericKeyFilter::install(QLineEdit* box, std::function<void()> onEnter,
                                            std::function<void()> onKey)
{
    auto* filter = new NumericKeyFilter(box, std::move(onEnter), std::move(onKey));
    box->installEventFilter(filter);
    // Pasting or dropping text would bypass the filter.
    box->setContextMenuPolicy(Qt::NoContextMenu);
    box->setAcceptDrops(false);
    return filter;
}

bool NumericKeyFilter::passes(const QString& typed)
{
    if (typed.isEmpty())
        return true; // arrows, Home, Delete and the like type nothing
    for (QChar c : typed)
        if (!(c.isDigit() && c.unicode() < 128) && c != u'.' && c != u'\b')
            return false;
    return true;
}

bool NumericKeyFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
        return false;
    if (onKey_)
        onKey_();
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        if (onEnter_)
            onEnter_();
        return true;
    }
    if (key->matches(QKeySequence::Paste))
        return true; // pasted text would bypass the filter
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    return !passes(key->text());
}

} // namespace ui
