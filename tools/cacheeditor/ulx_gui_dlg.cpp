/*
 * Builds the editor window from a list, twelve edits and three status texts, all found later by
 * object name, and drives it from the cache module. OnInitDialog fills the list from the cache,
 * reads the settings and starts the blink timer. Wait then hides or minimises the window. A
 * selected row is copied into the edits. Save adds the corrected record before deleting the shown
 * one, and every write is checked by filling the list again. Cancel, Esc and the close button only
 * make the window wait again. Only OnDestroy ends the run, through the onDestroy_ callback.
 */
#include "tools/cacheeditor/ulx_gui_dlg.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <array>
#include <filesystem>
#include <system_error>

#include "platform/ui/message_box.h"
#include "platform/ui/qt/qt_message_box.h"
#include "tools/cacheeditor/login_dlg.h"
#include "tools/cachefile/cache_module.h"

// The icons are linked from a static library: nothing else keeps them.
static void InitUlxGuiResources() {
    // Q_INIT_RESOURCE has to be called from the global namespace, so this helper sits outside
    // ulxgui.
    Q_INIT_RESOURCE(ulxgui);
}

namespace ulxgui {
namespace {

using cachefile::CacheRecord;

// The mask has twelve '1' characters but kMaskControls has thirteen entries, so all twelve edits
// are enabled and the Status text keeps the state Wait left.
constexpr const char* kAdministratorMask = "111111111111";
// A saved record is no longer listed, because FillTransactionList only shows records whose Status
// is kAttentionStatus.
constexpr const char* kSavedStatus = "0";
constexpr const char* kSavedErrorText = "Changed from ULXGUI";
constexpr const char* kAttentionStatus = "1";
constexpr int kColumnWidth = 60;

// The twelve edits in the order of the cache fields.
struct EditField {
    int id;
    const char* label;
    std::string CacheRecord::*field;
};
// The index in this array is also the list column, because ShowSelectedTransaction fills edit i
// from cell(i). That is why 1912 comes before 1910. Keep this order equal to the first twelve
// entries of kColumns.
constexpr std::array<EditField, 12> kEdits = {{
    {1901, "TransNo:", &CacheRecord::TransNo},
    {1902, "JobNo:", &CacheRecord::JobNo},
    {1903, "Date (YYMMDD):", &CacheRecord::Date},
    {1904, "Time (HHMMSS):", &CacheRecord::Time},
    {1905, "UserID:", &CacheRecord::UserID},
    {1906, "UserName:", &CacheRecord::UserName},
    {1907, "ReelNo:", &CacheRecord::ReelNo},
    {1908, "TankNo:", &CacheRecord::TankNo},
    {1909, "Fluid Name:", &CacheRecord::FluidName},
    {1912, "Fluid PartNo:", &CacheRecord::FluidPartNo},
    {1910, "Disp Volume:", &CacheRecord::DVolume},
    {1911, "Req Volume:", &CacheRecord::RVolume},
}};
// The Status, TRID and ErrorText texts show list columns 12, 13 and 14.
constexpr int kStatusText = 1002;
constexpr int kTridText = 1000;
constexpr int kErrorText = 1004;
constexpr int kTridColumn = 13;
// The mask's controls: the twelve edits, then the Status text.
constexpr std::array<int, 13> kMaskControls = {1901, 1902, 1903, 1904, 1905, 1906,       1907,
                                               1908, 1909, 1912, 1910, 1911, kStatusText};

// The list's columns, in the order of the record's fields.
constexpr std::array<std::string CacheRecord::*, 15> kColumns = {
    &CacheRecord::TransNo,     &CacheRecord::JobNo,   &CacheRecord::Date,
    &CacheRecord::Time,        &CacheRecord::UserID,  &CacheRecord::UserName,
    &CacheRecord::ReelNo,      &CacheRecord::TankNo,  &CacheRecord::FluidName,
    &CacheRecord::FluidPartNo, &CacheRecord::DVolume, &CacheRecord::RVolume,
    &CacheRecord::Status,      &CacheRecord::Trid,    &CacheRecord::ErrorText};
// The list's column count comes from this array, so it must match kColumns in count and order.
constexpr std::array<const char*, 15> kHeadings = {
    "TransNo",   "JobNo",       "Date",    "Time",    "UserID", "UserName", "ReelNo",   "TankNo",
    "FluidName", "FluidPartNo", "DVolume", "RVolume", "Status", "Trid",     "ErrorText"};

// For example, 1901 gives "id1901", the name that Edit and Text look up.
QString IdName(int id) {
    return QStringLiteral("id%1").arg(id);
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

QPushButton* MakeButton(const char* text, int id, QWidget* parent) {
    auto* button = new QPushButton(QString::fromLatin1(text), parent);
    button->setObjectName(IdName(id));
    return button;
}

// A text control that shows what the cache holds as it is, never as markup.
QLabel* MakeText(int id, QWidget* parent) {
    // The text can be selected and copied with the mouse but not edited.
    auto* text = new QLabel(parent);
    text->setObjectName(IdName(id));
    text->setTextFormat(Qt::PlainText);
    text->setFrameShape(QFrame::StyledPanel);
    text->setFrameShadow(QFrame::Sunken);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return text;
}

}  // namespace

// The timer is only connected here; it starts in OnInitDialog once something is listed.
CUlxGuiDlg::CUlxGuiDlg(EditorPaths paths, QWidget* parent)
    : QDialog(parent), paths_(std::move(paths)) {
    InitUlxGuiResources();
    setWindowTitle(QStringLiteral("Ulx 1.xx Transaction cache manager"));
    setModal(false);
    BuildControls();
    connect(&timer_, &QTimer::timeout, this, [this] { OnTimer(); });
}

CUlxGuiDlg::~CUlxGuiDlg() = default;

void CUlxGuiDlg::BuildControls() {
    auto* selectGroup = new QGroupBox(QStringLiteral("Select Transaction"), this);
    // The list is read-only; cells change only when FillTransactionList builds them again from the
    // cache.
    list_ = new QTableWidget(0, static_cast<int>(kHeadings.size()), selectGroup);
    list_->setObjectName(IdName(1001));
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->verticalHeader()->hide();
    list_->setWordWrap(false);
    (new QVBoxLayout(selectGroup))->addWidget(list_);

    auto* transactionGroup = new QGroupBox(QStringLiteral("Transaction"), this);
    auto* grid = new QGridLayout(transactionGroup);
    for (size_t i = 0; i < kEdits.size(); ++i) {
        auto* edit = new QLineEdit(transactionGroup);
        edit->setObjectName(IdName(kEdits[i].id));
        auto* label = new QLabel(QString::fromLatin1(kEdits[i].label), transactionGroup);
        label->setBuddy(edit);
        // Two label/edit column pairs, six rows each. For example, i = 7 (ReelNo) gives row 1,
        // label in column 2 and edit in column 3.
        const int row = static_cast<int>(i % 6);
        const int column = static_cast<int>(i / 6) * 2;
        grid->addWidget(label, row, column);
        grid->addWidget(edit, row, column + 1);
    }

    auto* statusGroup = new QGroupBox(QStringLiteral("Transaction Status"), this);
    auto* statusGrid = new QGridLayout(statusGroup);
    const std::pair<const char*, int> texts[] = {
        {"Status:", kStatusText}, {"TRID:", kTridText}, {"ErrorText:", kErrorText}};
    int row = 0;
    for (const auto& [label, id] : texts) {
        QLabel* text = MakeText(id, statusGroup);
        statusGrid->addWidget(new QLabel(QString::fromLatin1(label), statusGroup), row, 0,
                              Qt::AlignTop);
        statusGrid->addWidget(text, row++, 1);
    }
    statusGrid->setColumnStretch(1, 1);
    // findChild searches recursively, so the text is found even though it belongs to statusGroup.
    Text(kErrorText)->setWordWrap(true);
    Text(kErrorText)->setMinimumHeight(3 * fontMetrics().height());
    Text(kErrorText)->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Save stays off until a row is shown, and Delete stays off until administrator login
    // succeeds.
    save_ = MakeButton("Save", 5, this);
    delete_ = MakeButton("Delete", 3, this);
    QPushButton* administrator = MakeButton("Administrator", 4, this);
    QPushButton* ok = MakeButton("OK", 1, this);
    QPushButton* cancel = MakeButton("Cancel", 2, this);
    save_->setEnabled(false);
    delete_->setEnabled(false);
    // With autoDefault off, a focused button does not take Enter, so Enter goes to OK and then to
    // OnOK.
    for (QPushButton* b : {save_, delete_, administrator, cancel}) b->setAutoDefault(false);
    ok->setDefault(true);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {save_, delete_, administrator}) buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(selectGroup, 1);
    layout->addWidget(transactionGroup);
    layout->addWidget(statusGroup);
    layout->addLayout(buttons);

    // This signal also fires when FillTransactionList clears the selection, and then the edits are
    // emptied.
    connect(list_, &QTableWidget::itemSelectionChanged, this,
            [this] { ShowSelectedTransaction(); });
    connect(save_, &QPushButton::clicked, this, [this] { OnSave(); });
    connect(delete_, &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(administrator, &QPushButton::clicked, this, [this] { OnAdministrator(); });
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

QLineEdit* CUlxGuiDlg::Edit(int id) const {
    return findChild<QLineEdit*>(IdName(id));
}

QLabel* CUlxGuiDlg::Text(int id) const {
    return findChild<QLabel*>(IdName(id));
}

// When there is no notification area, tray_ stays null, and UpdateTrayIcon blinks the window's own
// icon instead.
bool CUlxGuiDlg::OnInitDialog() {
    setWindowIcon(QIcon(QStringLiteral(":/ulxgui/icon128.png")));
    attention_ = QIcon(QStringLiteral(":/ulxgui/icon1920.png"));
    attentionDim_ = QIcon(QStringLiteral(":/ulxgui/icon1921.png"));
    trayIcon_ = kIconAttention;
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = std::make_unique<QSystemTrayIcon>(attention_);
        tray_->setToolTip(QStringLiteral("Ulx Attention needed!!"));
        connect(tray_.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) { OnTrayNotify(reason); });
        tray_->show();
    }
    UpdateTrayIcon();

    QStringList headings;
    for (const char* h : kHeadings) headings << QString::fromLatin1(h);
    list_->setHorizontalHeaderLabels(headings);
    for (int c = 0; c < list_->columnCount(); ++c) list_->setColumnWidth(c, kColumnWidth);

    // With no listed rows, the window is destroyed before it is ever shown, and false keeps
    // RunUlxGui out of the event loop.
    FillTransactionList();
    if (list_->rowCount() == 0) {
        TellUnreadableCache();
        OnDestroy();
        return false;
    }
    // Read only now: an editor with nothing to show ends without them.
    settings_ = ReadEditorSettings(paths_.iniPath);
    setWindowTitle(
        Q("Ulx 1.xx Transaction cache manager for -> [" + paths_.driver + "] integration."));
    Wait();
    // The icon flips on each timeout and beeps only on the step to the dim icon. A 500 ms step
    // therefore beeps once per second.
    timer_.start(settings_.blinkStepMs);
    return true;
}

// The open fault is checked first, and only when the file exists. After that, a box appears only
// when the file has bytes but no line with a record id. ec is tested before size, which has no
// meaning on error.
void CUlxGuiDlg::TellUnreadableCache() const {
    std::error_code ec;
    const auto size = std::filesystem::file_size(paths_.cachePath, ec);
    // A file that is there but closed to this user: its owner, group and mode say why.
    if (!ec) {
        if (const std::string fault = cachefile::CacheOpenFault(); !fault.empty()) {
            platform::MessageBox(
                "The cache file cannot be opened: " + fault + ". The file is left as it is.",
                "Error", platform::MB_OK | platform::MB_ICONERROR);
            return;
        }
    }
    // Missing, empty, or only records that need nothing: nothing to say.
    if (readableRecords_ > 0 || ec || size == 0) return;
    // The window is never shown: the box stands alone.
    platform::MessageBox("The cache file [" + paths_.cachePath +
                             "] holds no record that can be read. The file is left as it is.",
                         "Error", platform::MB_OK | platform::MB_ICONERROR);
}

void CUlxGuiDlg::Wait() {
    // Reapplying the settings' mask ends any administrator unlock every time the window waits.
    ApplyEditMask(settings_.mask);
    delete_->setEnabled(false);
    if (tray_) {
        hide();
    } else {
        showMinimized();
    }
}

void CUlxGuiDlg::UpdateTrayIcon() {
    // This reads the blink state set by OnTimer; the starting state is kIconAttention.
    const QIcon& icon = trayIcon_ == kIconAttention ? attention_ : attentionDim_;
    if (tray_) {
        tray_->setIcon(icon);
    } else {
        setWindowIcon(icon);
    }
}

void CUlxGuiDlg::OnTimer() {
    if (trayIcon_ == kIconAttention) {
        trayIcon_ = kIconAttentionDim;
        if (settings_.beepOnAttentionNeeded != 0) platform::Beep(BeepSound(settings_.beepType));
    } else {
        trayIcon_ = kIconAttention;
    }
    UpdateTrayIcon();
}

void CUlxGuiDlg::OnTrayNotify(QSystemTrayIcon::ActivationReason reason) {
    // Only a double-click restores the window; showNormal also undoes the minimised state.
    if (reason != QSystemTrayIcon::DoubleClick) return;
    showNormal();
    raise();
    activateWindow();
}

// Reads cache entries from index 0 until GetCacheIndex stops returning 1. For example, three
// readable lines with Status 0, 1 and 1 give readableRecords_ 3 and two rows.
void CUlxGuiDlg::FillTransactionList() {
    list_->clearSelection();
    list_->setRowCount(0);
    readableRecords_ = 0;
    for (int n = 0;; ++n) {
        // A fresh record each time: a line that cannot be read leaves it as it was.
        CacheRecord record;
        if (cachefile::GetCacheIndex(n, record) != 1) break;
        // Every line the cache module writes carries its record id.
        if (!record.Trid.empty()) ++readableRecords_;
        if (record.Status != kAttentionStatus) continue;
        const int row = list_->rowCount();
        list_->insertRow(row);
        for (size_t c = 0; c < kColumns.size(); ++c) {
            list_->setItem(row, static_cast<int>(c), new QTableWidgetItem(Q(record.*kColumns[c])));
        }
    }
    // The explicit call empties the edits and turns Save off even when no selection-change signal
    // fired.
    list_->clearSelection();
    ShowSelectedTransaction();
}

void CUlxGuiDlg::ShowSelectedTransaction() {
    for (const EditField& e : kEdits) Edit(e.id)->clear();
    for (int id : {kStatusText, kTridText, kErrorText}) Text(id)->clear();
    save_->setEnabled(false);
    const QModelIndexList selected = list_->selectionModel()->selectedRows();
    // Without a selection, everything stays empty and Save stays off.
    if (selected.isEmpty()) return;
    int row = selected.front().row();
    // The list allows single selection only, so this is the one selected row.
    for (const QModelIndex& index : selected) row = std::min(row, index.row());
    // Every listed row has an item in every column, so item never returns null here.
    auto cell = [&](size_t column) { return list_->item(row, static_cast<int>(column))->text(); };
    for (size_t i = 0; i < kEdits.size(); ++i) Edit(kEdits[i].id)->setText(cell(i));
    Text(kStatusText)->setText(cell(12));
    Text(kTridText)->setText(cell(kTridColumn));
    Text(kErrorText)->setText(cell(14));
    save_->setEnabled(true);
}

void CUlxGuiDlg::ApplyEditMask(const std::string& mask) {
    // Controls past the end of a shorter mask keep the state they have.
    for (size_t i = 0; i < mask.size() && i < kMaskControls.size(); ++i) {
        QWidget* control = kMaskControls[i] == kStatusText
                               ? static_cast<QWidget*>(Text(kStatusText))
                               : static_cast<QWidget*>(Edit(kMaskControls[i]));
        // Any character other than '1' disables the control.
        control->setEnabled(mask[i] == '1');
    }
}

void CUlxGuiDlg::OnSave() {
    platform::CMessageBoxOwner owner(this);
    CacheRecord record;
    // The new record takes only the twelve edit fields; its Trid is left empty.
    for (const EditField& e : kEdits) {
        record.*e.field = Edit(e.id)->text().toStdString();
        // A comma in any field stops the save before anything is written.
        if ((record.*e.field).find(',') != std::string::npos) {
            platform::MessageBox("Non of the fields can contain [,]", "Error", platform::MB_OK);
            return;
        }
    }
    record.Status = kSavedStatus;
    record.ErrorText = kSavedErrorText;
    // The corrected record goes in first: the shown one is deleted only once it is safe.
    if (cachefile::CacheAddRecord(record) != 1) {
        platform::MessageBox("The record could not be saved: " + CannotWriteText() +
                                 " The record is kept as it was.",
                             "Error", platform::MB_OK | platform::MB_ICONERROR);
        return;
    }
    // The id comes from the TRID text, which is empty when no row is shown; the old record is then
    // not deleted.
    const std::string trid = Text(kTridText)->text().toStdString();
    if (!trid.empty()) cachefile::CacheDeleteTrid(trid.c_str());
    FillTransactionList();
    // The refill reads the file again, so a record that is still listed means the delete did not
    // reach the file.
    if (!trid.empty() && Listed(trid)) {
        platform::MessageBox(
            "The corrected record was saved, but the old record could not be deleted: " +
                CannotWriteText() + " The old record is still listed.",
            "Error", platform::MB_OK | platform::MB_ICONERROR);
    }
}

void CUlxGuiDlg::OnDelete() {
    platform::CMessageBoxOwner owner(this);
    const std::string trid = Text(kTridText)->text().toStdString();
    if (trid.empty()) return;  // no row shown
    cachefile::CacheDeleteTrid(trid.c_str());
    FillTransactionList();
    // The delete's result is not used; the refilled list tells whether the record is gone.
    if (Listed(trid)) {
        platform::MessageBox("The record could not be deleted: " + CannotWriteText() +
                                 " The record is kept as it was.",
                             "Error", platform::MB_OK | platform::MB_ICONERROR);
    }
}

bool CUlxGuiDlg::Listed(const std::string& trid) const {
    const QString id = Q(trid);
    for (int row = 0; row < list_->rowCount(); ++row) {
        // Compares the text of the Trid column for each row.
        if (list_->item(row, kTridColumn)->text() == id) return true;
    }
    return false;
}

std::string CUlxGuiDlg::CannotWriteText() const {
    const std::string fault = cachefile::CacheOpenFault();
    // An open fault, such as the file being held by another program, is named before the general
    // write message.
    if (!fault.empty()) return "the cache file could not be opened: " + fault + ".";
    return "the cache file [" + paths_.cachePath + "] could not be written.";
}

void CUlxGuiDlg::OnAdministrator() {
    CLoginDlg login(this);
    // The return value of exec is not used. Cancel or Esc leave Password empty, and that empty
    // text is still passed to PasswordMatches.
    login.exec();
    const bool granted = PasswordMatches(settings_.password, login.Password());
    // The typed text is overwritten right after the comparison, whether it matched or not.
    login.ClearPassword();
    if (!granted) return;
    if (settings_.passwordStored)
        settings_.password = HashStoredPassword(paths_.iniPath, settings_.password);
    ApplyEditMask(kAdministratorMask);
    delete_->setEnabled(true);
}

void CUlxGuiDlg::OnOK() {
    // An empty list ends the program; otherwise OK only makes the window wait, like Cancel.
    if (list_->rowCount() == 0) {
        OnDestroy();
        return;
    }
    Wait();
}

void CUlxGuiDlg::OnCancel() {
    Wait();
}

void CUlxGuiDlg::closeEvent(QCloseEvent* event) {
    // The window is never closed by a close request; it waits again instead, until it is
    // destroyed.
    event->ignore();
    if (!destroyed_) OnCancel();
}

void CUlxGuiDlg::OnDestroy() {
    // destroyed_ makes this run once, although both OnInitDialog and OnOK can call it.
    if (destroyed_) return;
    destroyed_ = true;
    timer_.stop();
    tray_.reset();
    hide();
    // In RunUlxGui, this callback quits the event loop.
    if (onDestroy_) onDestroy_();
}

}  // namespace ulxgui
