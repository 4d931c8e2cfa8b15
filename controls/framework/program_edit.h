// The edit of a module's logic program: it shows the module's text with
// plain line breaks and keeps the text within what one save frame carries.
#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <string>

namespace controls {

class CProgramEdit : public QPlainTextEdit {
public:
    explicit CProgramEdit(QWidget* parent = nullptr);

    // The module's text shown, and the text as the module keeps it (CR LF).
    void SetProgram(const std::string& moduleText);
    std::string Program() const;
    // False, after saying so in a message box and taking the focus, when the
    // program holds a character the module cannot store (caption "Error"),
    // or is longer than one frame carries (only one loaded from the module
    // can be; with the caption given).
    bool Fits(const char* caption);

private:
    // A change that makes the program longer than a frame holds (and longer
    // than it was) is taken back.
    void OnChanged();
    QString Text() const;

    QString lastText_;
    bool reverting_ = false;
};

}  // namespace controls
