/*
 * Multi-line plain-text box that holds user input to a character cap at three entry points: key
 * presses, pasted or dropped text, and input-method commits. Each asks Room, which counts the
 * current selection as freed because the input replaces it.
 */
#include "manager/stock/limited_text_edit.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>

#include "platform/ui/message_box.h"

namespace manager {

CLimitedTextEdit::CLimitedTextEdit(int maxLength, QWidget* parent)
    : QPlainTextEdit(parent), maxLength_(maxLength) {
    setTabChangesFocus(true);
}

int CLimitedTextEdit::Room() const {
    const QTextCursor cursor = textCursor();
    const int selected = cursor.selectionEnd() - cursor.selectionStart();
    // The document's character count includes its closing paragraph separator.
    const int length = document()->characterCount() - 1;
    // Example: a cap of 10 and 9 characters with 3 selected give room 10 - (9 - 3) = 4.
    return maxLength_ - (length - selected);
}

void CLimitedTextEdit::keyPressEvent(QKeyEvent* event) {
    const bool newLine = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Return and Enter count as one character; keys with no printable text, such as Backspace or
    // the arrows, always pass, so text can still be removed at the cap.
    const int typed = newLine ? 1 : static_cast<int>(event->text().size());
    const bool printable = newLine || (typed > 0 && event->text().at(0).isPrint());
    if (!isReadOnly() && printable && typed > Room()) {
        platform::Beep();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void CLimitedTextEdit::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText()) return;
    const int room = Room();
    if (room <= 0) {
        platform::Beep();
        return;
    }
    // Pasted text is cut to the room left rather than refused, and only its plain text goes in.
    insertPlainText(source->text().left(room));
}

void CLimitedTextEdit::inputMethodEvent(QInputMethodEvent* event) {
    // An over-long commit is dropped whole, not cut, and a beep follows.
    if (event->commitString().size() > Room()) {
        event->setCommitString({});
        platform::Beep();
    }
    QPlainTextEdit::inputMethodEvent(event);
}

}  // namespace manager
