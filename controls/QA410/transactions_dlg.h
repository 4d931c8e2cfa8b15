// The printer module's stored transactions: the list downloaded from the
// module's ring, the report period, the print commands and the deletion of
// the whole store.
#pragma once

#include <QDate>
#include <QDialog>
#include <cstdint>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "controls/QA410/printer_library.h"

class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace qa {

class CTransactionsDlg : public QDialog {
public:
    CTransactionsDlg(QWidget* parent, const PrinterLibrary& library);

    // Set by the control before DoModal.
    int32_t address = 0;
    std::string rpName;  // the module type
    std::string serverName;
    // The moment whose UTC offset converts module times (tests fix it).
    std::function<std::time_t()> now = [] { return std::time(nullptr); };

    int DoModal();
    // Caption, login, status and the report period.
    void OnInitDialog();

    // The buttons.
    void OnDownload();         // 204 "Fetch all transactions"
    void OnDeleteAll();        // 203
    void OnSavePeriod();       // 209
    void OnPrintAll();         // 205
    void OnPrintByNumber();    // 206
    void OnPrintByJob();       // 207
    void OnPrintByEmployee();  // 208

    // A download keeps the window's events going between its reads; while it
    // runs, the actions start nothing.
    bool Downloading() const { return busy_; }

protected:
    void done(int result) override;

private:
    // The download; returns early when the dialog closes (or is gone) meanwhile.
    void Download();
    void ReadPeriod();
    void SetStatus(const std::string& text);
    void EnableActions(bool enable);
    // A print request: 12 bytes, command 3, through one engine link; "Server
    // Error" when there is no engine or the module does not take one.
    bool SendMenus(std::initializer_list<std::pair<uint16_t, uint32_t>> menus);
    // A value typed in the input dialog; false after Cancel.
    bool AskValue(const char* caption, std::string& value);

    const PrinterLibrary& library_;
    QPlainTextEdit* list_;
    QLineEdit* status_;
    QProgressBar* progress_;
    QLineEdit* counter_;
    QDateEdit* from_;
    QDateEdit* to_;
    bool busy_ = false;
    bool closing_ = false;
};

// The report period is a span of the module's own calendar days: its clock
// counts local wall-clock seconds, so day d is module time d * 86400 to
// d * 86400 + 86399, whatever the PC's offset at the moment. Taking it through
// that offset would move a day by one whenever daylight saving differs
// between now and the period.
// The days the pickers offer: those whose start a module time holds.
QDate FirstModuleDay();
QDate LastModuleDay();
// The module time of 00:00:00 and of 23:59:59 of a day (kept within the days above).
uint32_t ModuleDayStart(QDate day);
uint32_t ModuleDayEnd(QDate day);
// The day of a module time.
QDate ModuleDayOf(uint32_t moduleTime);

}  // namespace qa
