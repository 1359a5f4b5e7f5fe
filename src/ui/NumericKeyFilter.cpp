#include "NumericKeyFilter.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpressionValidator>

#include <algorithm>
#include <array>

namespace ui {

namespace {

// Chords that edit or move without typing: they work as in any text box.
constexpr std::array kEditingChords{
    QKeySequence::SelectAll,        QKeySequence::Undo,           QKeySequence::Redo,
    QKeySequence::MoveToNextWord,   QKeySequence::MoveToPreviousWord,
    QKeySequence::SelectNextWord,   QKeySequence::SelectPreviousWord,
    QKeySequence::MoveToStartOfLine, QKeySequence::MoveToEndOfLine,
    QKeySequence::SelectStartOfLine, QKeySequence::SelectEndOfLine,
    QKeySequence::DeleteStartOfWord, QKeySequence::DeleteEndOfWord,
};

// Copy changes nothing and passes; these would change the text past the rule.
constexpr std::array kTextChangingClipboardKeys{QKeySequence::Cut, QKeySequence::Paste};

bool matchesAny(const QKeyEvent& key, const auto& sequences)
{
    return std::any_of(sequences.begin(), sequences.end(),
                       [&key](QKeySequence::StandardKey sequence) { return key.matches(sequence); });
}

// The characters a box takes. X11 gives Delete the character U+007F and
// Backspace U+0008; keys that type nothing (arrows, Home) carry no text.
bool typesOnlyNumberCharacters(const QKeyEvent& key)
{
    if (key.key() == Qt::Key_Delete || key.key() == Qt::Key_Backspace)
        return true;
    const QString typed = key.text();
    return std::all_of(typed.begin(), typed.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || c == u'.';
    });
}

} // namespace

QMenu* NumericKeyFilter::showReadingMenu(QLineEdit* box, const QPoint& globalPosition)
{
    auto* menu = new QMenu(box);
    menu->setObjectName(QStringLiteral("numberBoxMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* copy = menu->addAction(QStringLiteral("&Copy"), box, &QLineEdit::copy);
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(box->hasSelectedText() && box->echoMode() == QLineEdit::Normal);
    QAction* selectAll = menu->addAction(QStringLiteral("Select &All"), box, &QLineEdit::selectAll);
    selectAll->setShortcut(QKeySequence::SelectAll);
    selectAll->setEnabled(!box->text().isEmpty());
    // Not exec(): the drive may be waited for meanwhile, and no nested loop of
    // the menu's own should hold the window's commands back.
    menu->popup(globalPosition);
    return menu;
}

NumericKeyFilter::NumericKeyFilter(QLineEdit* box, std::function<void()> onEnter,
                                   std::function<void()> onKey)
    : QObject(box), box_(box), onEnter_(std::move(onEnter)), onKey_(std::move(onKey))
{
}

NumericKeyFilter* NumericKeyFilter::install(QLineEdit* box, std::function<void()> onEnter,
                                            std::function<void()> onKey)
{
    auto* filter = new NumericKeyFilter(box, std::move(onEnter), std::move(onKey));
    box->installEventFilter(filter);
    // A menu of Copy and Select All only (Paste and Cut would bypass the
    // keys), no drops, and a validator that refuses any other way in (the X11
    // selection pasted with the middle button, an input method) that would
    // bring more than digits and points. Text the program sets is not validated.
    box->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(box, &QWidget::customContextMenuRequested, filter,
                     [box](const QPoint& at) { showReadingMenu(box, box->mapToGlobal(at)); });
    box->setAcceptDrops(false);
    box->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), box));
    return filter;
}

bool NumericKeyFilter::passes(const QKeyEvent& key)
{
    if (key.matches(QKeySequence::Copy))
        return true;
    if (matchesAny(key, kTextChangingClipboardKeys))
        return false;
    if (key.modifiers() & (Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (key.modifiers() & Qt::ControlModifier)
        return matchesAny(key, kEditingChords);
    return typesOnlyNumberCharacters(key);
}

bool NumericKeyFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // Tab moves on and Escape is the window's: neither is the box's.
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab || key->key() == Qt::Key_Escape)
        return false;
    if (onKey_)
        onKey_();
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        if (onEnter_)
            onEnter_();
        return true;
    }
    // Shift+Delete is Cut on X11: it deletes as Delete does, the clipboard untouched.
    if (key->matches(QKeySequence::Cut) && key->key() == Qt::Key_Delete) {
        box_->del();
        return true;
    }
    return !passes(*key);
}

} // namespace ui
