// The PC keypad: a small dialog that stands in for a keypad at a dispense
// point. The reel host decides every screen; the dialog shows its two lines,
// collects the entry and sends keys (EXIT, STOP, CE, ENTER), each one 24-byte
// request on the dialogue's page with its own engine link.
#pragma once

#include <QDialog>
#include <QTimer>
#include <cstdint>
#include <string>

#include "controls/HOSE310/pc_keypad_screen.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace hose {

// Results of Run besides 0 (an error, or the end of a timed screen).
constexpr int kKeypadExit = 228;
constexpr int kKeypadStop = 226;

class PcKeypadDlg : public QDialog {
public:
    explicit PcKeypadDlg(QWidget* parent = nullptr);

    // Runs the dialog on the host's page: 228 EXIT or Esc, 226 STOP, 0 an
    // error or the end of a timed screen.
    int Run(const std::string& serverName, uint32_t address, uint32_t selector);

    // The handlers, as the buttons and the timer call them (tests call
    // OnInitDialog after setting the fields with Prepare, and the others).
    void Prepare(const std::string& serverName, uint32_t address, uint32_t selector);
    void OnInitDialog();
    void OnTimer();
    void OnExit();
    void OnStop();
    void OnClear();
    void OnEnter();
    // One key request and the display of its reply.
    void Exchange(uint8_t key);

    // For tests: the page and mode of the last reply, and the display
    // timer's interval while it runs (-1 when it does not).
    uint32_t Selector() const { return selector_; }
    uint32_t Mode() const { return mode_; }
    int DisplayTimerMs() const { return timer_.isActive() ? timer_.interval() : -1; }

protected:
    void reject() override;  // Esc, as EXIT

private:
    void ShowEntry(bool password);  // EXIT, CE, ENTER and the emptied edit; no STOP
    void ShowEntryKeys();
    void HideKeys();
    void End(int result);  // hides the keys, lets the pictures go and ends the dialog
    void Display();

    QLabel* info_;
    QLabel* bottom_;
    QLineEdit* edit_;
    QPushButton* exit_;
    QPushButton* stop_;
    QPushButton* clear_;
    QPushButton* enter_;
    QTimer timer_;

    uint32_t address_ = 0;
    uint32_t selector_ = 0;
    uint32_t mode_ = 0;
    uint32_t nextPage_ = 0;
    uint32_t displayTime_ = 0;
    KeypadBlock block_{};
    std::string line1_, line2_;
    std::string serverName_;
    bool ended_ = false;
};

}  // namespace hose
