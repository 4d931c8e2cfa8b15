/*
 * A modal Qt dialog for a printer module's stored transactions. Each action opens its own engine
 * link through ConnectServer. OnInitDialog checks the login and reads the report period, and
 * Download walks the module's transaction ring from oldest to newest, adding one formatted line
 * per record while it pumps events. While busy_ is set, every button handler except Cancel returns
 * at once. closing_, set in done, ends a running download at its next event pump. The free
 * functions map between QDate and module times, which count seconds from day 0 with no time-zone
 * offset.
 */
#include "controls/QA410/transactions_dlg.h"

#include <QCoreApplication>
#include <QDateEdit>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "controls/QA410/dialog_support.h"
#include "controls/QA410/module_text.h"
#include "controls/QA410/printer_memory.h"
#include "controls/QA410/transaction_line.h"
#include "controls/QA410/value_input_dlg.h"
#include "controls/framework/dialog_controls.h"
#include "controls/framework/module_login_dlg.h"
#include "controls/framework/module_menu.h"
#include "engineclient/bus_frame.h"
#include "engineclient/module_requests.h"
#include "platform/bytes/little_endian.h"
#include "platform/log/log_hook.h"
#include "platform/text/ascii.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt/dialog_units.h"
#include "support/msg_error.h"

namespace qa {
namespace {

constexpr char kDownloading[] = "Downloading from module, wait.....";
// Module day d covers module times d * 86400 through d * 86400 + 86399.
constexpr int kDaySeconds = 86400;
// The job block sent by SendBusCommand24. Longer job text is cut to this size, and shorter text is
// padded with zeros.
constexpr size_t kJobBytes = 16;

// The box is lowered in stacking order so its frame never covers the sibling controls placed
// inside its rectangle.
QGroupBox* Group(QWidget* parent, const char* title, QRect where) {
    auto* g = new QGroupBox(title, parent);
    g->setGeometry(where);
    g->lower();
    return g;
}

}  // namespace

QDate FirstModuleDay() {
    return QDate(1970, 1, 1);
}

// 4294967295 / 86400 is 49710, so the last day is day 49710. It starts at module time 4294944000
// and has only 23295 seconds before the counter ends.
QDate LastModuleDay() {
    return ModuleDayOf(UINT32_MAX);
}

uint32_t ModuleDayStart(QDate day) {
    // Days before day 0 or after day 49710 are clamped to those ends. 49710 * 86400 still fits in
    // 32 bits, so the product below cannot overflow.
    const qint64 days = std::clamp(FirstModuleDay().daysTo(day), qint64{0},
                                   FirstModuleDay().daysTo(LastModuleDay()));
    return static_cast<uint32_t>(days * kDaySeconds);
}

uint32_t ModuleDayEnd(QDate day) {
    // The last day ends where a module time does.
    const uint32_t start = ModuleDayStart(day);
    // For day 49710, start is 4294944000 and UINT32_MAX - start is 23295, which is less than
    // 86399. The end is then UINT32_MAX instead of wrapping past zero.
    return start + std::min<uint32_t>(kDaySeconds - 1, UINT32_MAX - start);
}

QDate ModuleDayOf(uint32_t moduleTime) {
    // Integer division drops the time of day. Module time 90000 gives day 1, which is 1970-01-02.
    return FirstModuleDay().addDays(moduleTime / kDaySeconds);
}

CTransactionsDlg::CTransactionsDlg(QWidget* parent, const PrinterLibrary& library)
    : QDialog(parent),
      library_(library),
      list_(new QPlainTextEdit(this)),
      status_(new QLineEdit(this)),
      progress_(new QProgressBar(this)),
      counter_(new QLineEdit(this)),
      from_(new QDateEdit(this)),
      to_(new QDateEdit(this)) {
    setObjectName("id202");
    const platform::CDialogUnits du(*this);
    setFixedSize(du.Rect(0, 0, 420, 286).size());
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);

    Group(this, "Last Transactions", du.Rect(7, 4, 406, 160));
    auto* header = new QLabel(
        "TransNo,        Date,            Time,    UserID,     Work order,   TankNo,   DispVol",
        this);
    header->setFont(fixed);
    header->setGeometry(du.Rect(14, 15, 392, 9));
    list_->setObjectName("id202");
    list_->setReadOnly(true);
    list_->setFont(fixed);
    list_->setLineWrapMode(QPlainTextEdit::NoWrap);
    list_->setGeometry(du.Rect(14, 25, 392, 133));

    auto* statusBox = Group(this, "Status", du.Rect(7, 166, 406, 28));
    statusBox->setObjectName("id228");
    status_->setObjectName("id229");
    status_->setReadOnly(true);
    status_->setGeometry(du.Rect(14, 176, 230, 12));
    progress_->setObjectName("id230");
    progress_->setTextVisible(false);
    progress_->setGeometry(du.Rect(250, 176, 96, 12));
    counter_->setObjectName("id231");
    counter_->setReadOnly(true);
    counter_->setGeometry(du.Rect(352, 176, 54, 12));

    Group(this, "Transaction Reports", du.Rect(7, 197, 130, 82));
    // The numeric ids passed to MakeButton are how EnableActions and ReadPeriod find these buttons
    // again through DialogChild.
    MakeButton(this, 205, "All between dates", du.Rect(14, 208, 116, 14), [this] { OnPrintAll(); });
    MakeButton(this, 206, "By transaction number", du.Rect(14, 225, 116, 14),
               [this] { OnPrintByNumber(); });
    MakeButton(this, 207, "By job number", du.Rect(14, 242, 116, 14), [this] { OnPrintByJob(); });
    MakeButton(this, 208, "By employe number", du.Rect(14, 259, 116, 14),
               [this] { OnPrintByEmployee(); });

    Group(this, "Report period", du.Rect(143, 197, 130, 82));
    auto* fromLabel = new QLabel("From", this);
    fromLabel->setGeometry(du.Rect(150, 210, 20, 8));
    from_->setObjectName("id224");
    from_->setCalendarPopup(true);
    from_->setDisplayFormat("yyyy-MM-dd");
    // Limits the picker to days whose start ModuleDayStart can express as a module time.
    from_->setDateRange(FirstModuleDay(), LastModuleDay());
    from_->setGeometry(du.Rect(172, 208, 94, 13));
    auto* toLabel = new QLabel("To", this);
    toLabel->setGeometry(du.Rect(150, 227, 20, 8));
    to_->setObjectName("id225");
    to_->setCalendarPopup(true);
    to_->setDisplayFormat("yyyy-MM-dd");
    to_->setDateRange(FirstModuleDay(), LastModuleDay());
    to_->setGeometry(du.Rect(172, 225, 94, 13));
    MakeButton(this, 209, "Save", du.Rect(172, 259, 94, 14), [this] { OnSavePeriod(); });

    Group(this, "Transaction managing", du.Rect(279, 197, 134, 60));
    MakeButton(this, 204, "Fetch all transactions", du.Rect(286, 208, 120, 14),
               [this] { OnDownload(); });
    MakeButton(this, 203, "Delete all transactions", du.Rect(286, 225, 120, 14),
               [this] { OnDeleteAll(); });
    MakeButton(this, 2, "Cancel", du.Rect(356, 265, 50, 14), [this] { reject(); });
}

int CTransactionsDlg::DoModal() {
    OnInitDialog();
    // OnInitDialog runs before exec, so the caption, the login result and the period are set
    // before the window shows.
    return exec() == QDialog::Accepted ? platform::IDOK : platform::IDCANCEL;
}

void CTransactionsDlg::done(int result) {
    closing_ = true;  // a download in progress ends at its next record
    QDialog::done(result);
}

void CTransactionsDlg::OnInitDialog() {
    char caption[128];
    // The address is shown as four hexadecimal digits, for example 0x1A as 001A.
    std::snprintf(caption, sizeof caption, "Transactions in %s with address %4.4X.", rpName.c_str(),
                  static_cast<unsigned>(address));
    setWindowTitle(QString::fromStdString(caption));
    // A failed login disables all seven action buttons and both date pickers; only Cancel stays
    // usable.
    if (!controls::LoginForSettings(this)) EnableActions(false);
    SetStatus("Transactions for viewing not downloaded from module.");
    // Even after a successful login, ReadPeriod may disable the pickers and the Save and print-all
    // buttons again.
    ReadPeriod();
}

void CTransactionsDlg::EnableActions(bool enable) {
    for (int id : {206, 207, 208, 204, 203, 209, 205})
        controls::DialogChild<QPushButton>(*this, id)->setEnabled(enable);
    from_->setEnabled(enable);
    to_->setEnabled(enable);
}

void CTransactionsDlg::SetStatus(const std::string& text) {
    status_->setText(QString::fromStdString(text));
}

void CTransactionsDlg::ReadPeriod() {
    ComPtr<IEngineLink> link = ConnectServer(serverName);
    if (link) {
        try {
            std::array<uint8_t, 4> start{};
            std::array<uint8_t, 4> end{};
            // Each period bound is a 4-byte little-endian module time, decoded below with
            // ReadLe32.
            controls::ReadMenuData(link.Get(), static_cast<uint32_t>(address), kMenuPeriodStart,
                                   start.data(), 4);
            controls::ReadMenuData(link.Get(), static_cast<uint32_t>(address), kMenuPeriodEnd,
                                   end.data(), 4);
            from_->setDate(ModuleDayOf(platform::ReadLe32(start.data())));
            to_->setDate(ModuleDayOf(platform::ReadLe32(end.data())));
            return;
        } catch (const support::MsgError& e) {
            platform::PlatformLog('*', "%s: f[ReadPeriod] address[%4.4X] e[%s]", library_.name,
                                  static_cast<unsigned>(address), e.c_str());
        }
    }
    // No period read: today is shown, and nothing that would write or use
    // a period the module does not have can be started.
    std::tm local{};
    // Uses the injectable `now` rather than the clock directly.
    const std::time_t t = now();
    if (localtime_r(&t, &local)) {
        // tm_year counts from 1900 and tm_mon from 0, so they are shifted to QDate's calendar
        // values.
        const QDate today(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
        from_->setDate(today);
        to_->setDate(today);
    }
    from_->setEnabled(false);
    to_->setEnabled(false);
    controls::DialogChild<QPushButton>(*this, 209)->setEnabled(false);
    controls::DialogChild<QPushButton>(*this, 205)->setEnabled(false);
}

void CTransactionsDlg::OnDownload() {
    if (busy_) return;
    busy_ = true;
    // Download pumps events, so the dialog may be deleted before it returns. busy_ is cleared only
    // while the QPointer still sees the object.
    QPointer<CTransactionsDlg> self(this);
    Download();
    if (self) busy_ = false;
}

void CTransactionsDlg::Download() {
    // The old list, counter and progress are cleared before connecting, so a failed connection
    // leaves them empty.
    list_->clear();
    counter_->clear();
    progress_->setValue(progress_->minimum());
    ComPtr<IEngineLink> link = ConnectServer(serverName);
    if (!link) return;
    SetStatus(kDownloading);
    std::array<uint8_t, kStoreHeaderSize> header{};
    const auto module = static_cast<uint16_t>(address);
    if (ReadModuleMemory(link.Get(), module, kStoreHeader, header.data(), header.size()) !=
        MODULE_OK)
        return;
    // Numbers start at 1, so a next number of 1 means nothing has been stored yet.
    const int64_t n = NextTransactionNumber(header);
    if (n == 1) {
        SetStatus("Transaction database is empty");
        return;
    }
    const auto model = ModelOf(library_, rpName);
    if (!model) return;
    const int64_t ring = model->ringSize;
    // When fewer records exist than the ring holds, the range is the record count. For example, n
    // = 11 with a ring of 500 gives a range of 10.
    progress_->setRange(0, static_cast<int>(n <= ring ? n - 1 : ring + 1));
    progress_->setValue(0);

    QPointer<CTransactionsDlg> self(this);
    int failures = 0;
    // The loop covers the newest `ring` numbers. With n = 1203 and a ring of 1000, t runs from 203
    // to 1202. With n = 11, t starts at -489, and the check below skips every number that is not
    // positive.
    for (int64_t t = n - ring; t <= n - 1; ++t) {
        if (t <= 0) continue;
        std::array<uint8_t, kTransactionRecordSize> record{};
        const uint32_t at = TransactionAddress(static_cast<uint32_t>(t), model->ringSize);
        // The first two failed reads of a record are retried without asking. From the third on,
        // each failure asks the user, and Cancel ends the download. The count restarts after every
        // good read.
        while (ReadModuleMemory(link.Get(), module, at, record.data(), record.size()) !=
               MODULE_OK) {
            ++failures;
            if (failures <= 2) {
                char text[64];
                std::snprintf(text, sizeof text, "Server did not reply -> Retry[%d].", failures);
                SetStatus(text);
            } else {
                SetStatus("Server did not reply, do you want to retry ?");
                if (platform::MessageBox("Try again ?", "Server did not reply",
                                         platform::MB_OKCANCEL | platform::MB_ICONQUESTION) !=
                    platform::IDOK)
                    return;
            }
            // Pumping events lets the status text repaint and lets Cancel act, but the dialog may
            // be closing or already destroyed afterwards.
            QCoreApplication::processEvents();
            if (!self || closing_) return;
        }
        SetStatus(kDownloading);
        failures = 0;
        const std::string line = FormatTransactionLine(DecodeTransactionRecord(record), now());
        // The 2 characters dropped are the line's trailing "\r\n", because appendPlainText adds
        // its own line break.
        list_->appendPlainText(QString::fromStdString(line.substr(0, line.size() - 2)));
        progress_->setValue(progress_->value() + 1);
        char counter[48];
        // For example, "203 of 1202 " means record number 203 out of the 1202 numbers issued so
        // far.
        std::snprintf(counter, sizeof counter, "%i of %i ", static_cast<int>(t),
                      static_cast<int>(n - 1));
        counter_->setText(counter);
        QCoreApplication::processEvents();
        if (!self || closing_) return;  // the link goes with this frame
    }
    SetStatus("Done");
}

void CTransactionsDlg::OnSavePeriod() {
    if (busy_) return;
    ComPtr<IEngineLink> link = ConnectServer(serverName);
    if (!link) {
        ServerError();
        return;
    }
    try {
        std::array<uint8_t, 4> bytes{};
        // The period is written as the first second of the From day through the last second of the
        // To day. Each bound is a 4-byte little-endian module time.
        platform::WriteLe32(bytes.data(), ModuleDayStart(from_->date()));
        controls::WriteMenuData(link.Get(), static_cast<uint32_t>(address), kMenuPeriodStart,
                                bytes.data(), 4);
        platform::WriteLe32(bytes.data(), ModuleDayEnd(to_->date()));
        controls::WriteMenuData(link.Get(), static_cast<uint32_t>(address), kMenuPeriodEnd,
                                bytes.data(), 4);
    } catch (const support::MsgError& e) {
        platform::PlatformLog('*', "%s: f[SavePeriod] address[%4.4X] e[%s]", library_.name,
                              static_cast<unsigned>(address), e.c_str());
        // The start may already have been written when the end fails.
        from_->setEnabled(false);
        to_->setEnabled(false);
        ServerError();
    }
}

bool CTransactionsDlg::SendMenus(std::initializer_list<std::pair<uint16_t, uint32_t>> menus) {
    ComPtr<IEngineLink> link = ConnectServer(serverName);
    // Without a link, sent starts false, so the loop sends nothing and ServerError is reported
    // once.
    bool sent = static_cast<bool>(link);
    for (const auto& [code, value] : menus) {
        // Sending stops at the first command the module does not take; later menus are not sent.
        if (!sent) break;
        uint8_t reply[256];
        sent = SendBusCommand(link.Get(), static_cast<uint16_t>(address), code, CMD_WRITE_SETTING,
                              value, reply) == MODULE_OK;
    }
    if (!sent) ServerError();
    return sent;
}

bool CTransactionsDlg::AskValue(const char* caption, std::string& value) {
    CValueInputDlg input(this, caption);
    if (input.DoModal() != platform::IDOK) return false;
    value = input.value;
    return true;
}

void CTransactionsDlg::OnPrintAll() {
    if (busy_) return;
    if (platform::MessageBox("Do you want to print all transactions ?", "Print All Transactions",
                             platform::MB_YESNO) != platform::IDYES)
        return;
    SendMenus({{kMenuReportAll, 1}});
}

void CTransactionsDlg::OnPrintByNumber() {
    if (busy_) return;
    std::string first, last;
    // Cancelling either prompt sends nothing, including when the first number was already entered.
    if (!AskValue("From Transaction...", first) || !AskValue("To Transaction...", last)) return;
    // The last number goes only after the module took the first.
    SendMenus({{kMenuReportFirstNumber, static_cast<uint32_t>(platform::AtoiValue(first))},
               {kMenuReportLastNumber, static_cast<uint32_t>(platform::AtoiValue(last))}});
}

void CTransactionsDlg::OnPrintByJob() {
    if (busy_) return;
    std::string job;
    if (!AskValue("Enter Jobnumber...", job)) return;
    // ToModuleBytes yields no value when the text has a character the module cannot hold.
    // RefuseText then reports it, and nothing is sent.
    const auto bytes = ToModuleBytes(QString::fromStdString(job));
    if (!bytes) {
        RefuseText();
        return;
    }
    uint8_t block[kJobBytes] = {};
    // A 5-character job gives 5 bytes followed by 11 zero bytes.
    std::copy_n(bytes->begin(), std::min(bytes->size(), kJobBytes), block);
    ComPtr<IEngineLink> link = ConnectServer(serverName);
    uint8_t reply[256];
    // A missing link short-circuits the condition, so no command is attempted and the error is
    // reported.
    if (!link || SendBusCommand24(link.Get(), static_cast<uint16_t>(address), kMenuReportJob,
                                  CMD_WRITE_SETTING, block, reply) != MODULE_OK)
        ServerError();
}

void CTransactionsDlg::OnPrintByEmployee() {
    if (busy_) return;
    std::string employee;
    if (!AskValue("Enter Employe Number...", employee)) return;
    SendMenus({{kMenuReportEmployee, static_cast<uint32_t>(platform::AtoiValue(employee))}});
}

void CTransactionsDlg::OnDeleteAll() {
    if (busy_) return;
    if (platform::MessageBox("Do you want to permanently DELETE all transactions ?",
                             "Delete All Transactions", platform::MB_YESNO) != platform::IDYES)
        return;
    // Whether the waiting text appears depends on the library's deletingStatus setting.
    if (library_.deletingStatus) SetStatus("Deleting all transactions from module, wait.....");
    {
        // The braces release this link before OnDownload connects again on its own.
        ComPtr<IEngineLink> link = ConnectServer(serverName);
        uint8_t reply[256];
        if (!link) {
            SetStatus("Server Error on connect");
            ServerError();
        } else if (SendBusCommand(link.Get(), static_cast<uint16_t>(address),
                                  kMenuDeleteTransactions, CMD_WRITE_SETTING, 1,
                                  reply) != MODULE_OK) {
            SetStatus("Server Error on delete");
            ServerError();
        } else {
            SetStatus("Done");
        }
    }
    OnDownload();  // shows what the module holds now, whether the deletion worked or not
}

}  // namespace qa
