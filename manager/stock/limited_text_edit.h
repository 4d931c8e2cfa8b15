#pragma once
// A box of several lines that refuses typed or pasted text beyond a number of
// characters, as a one-line box's maximum length does. Text put in by the program (a
// stored value) is shown whole.

#include <QPlainTextEdit>

namespace manager {

class CLimitedTextEdit : public QPlainTextEdit {
public:
    explicit CLimitedTextEdit(int maxLength, QWidget* parent = nullptr);
    int MaxLength() const { return maxLength_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    // How many characters may still go in, counting the selection that the input replaces.
    int Room() const;

    int maxLength_;
};

}  // namespace manager
