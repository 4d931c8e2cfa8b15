#pragma once
// The start-up progress dialog: "Wait..." with one progress bar, stepped once
// per start-up step. F1 while it fills asks for the built-in texts.

#include <QDialog>

class QProgressBar;

namespace engine {

class CWaitDlg : public QDialog {
public:
    explicit CWaitDlg(int steps);

    void Step();
    // Handles the keys that are waiting (F1 among them) and nothing else of
    // note: the engine pumps its own messages only here during start-up.
    void PumpMessages();
    bool DefaultsRequested() const { return defaultsRequested_; }
    int Value() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QProgressBar* bar_;
    bool defaultsRequested_ = false;
};

}  // namespace engine
