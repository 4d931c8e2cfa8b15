/*
 * Record form for the message recipients of one tank: the rows of FluidContacts whose TankNo is
 * the one the tank form showed when this form was built. The constructor builds eleven bound
 * controls and loads the filtered rows. ReadLists then reads a name lookup over all tanks and
 * fills the three combo lists; a failure at either step stops the setup. Choosing a name copies
 * organization, address, message and info from the first lookup entry with that name, and choosing
 * alert type "CONT" enables the schedule. Edit and Add unlock the boxes; Update writes the batch
 * and Cancel reverts it, both locking them again. Closing the form asks the tank form to show
 * again.
 */
#include "manager/stock/manage_tank_message_recipient.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <map>

#include "manager/shell/data/data_error.h"
#include "manager/shell/form_support.h"
#include "manager/stock/limited_text_edit.h"
#include "manager/stock/tank_form_link.h"
#include "platform/odbc/odbc.h"

namespace manager {
namespace {

// Keys into fields_, matching the txtFields numbers; 4 is absent because that row is a combo.
constexpr int kSchedule = 2;
constexpr int kReminder = 3;
// The recipient's values a known name fills: organization, address, (message,) info.
constexpr int kOrganization = 5;
constexpr int kAddress = 6;
constexpr int kInfo = 8;
// Indices into combos_, not fields_; combos_[1] holds the notification method and has no constant.
constexpr int kAlertType = 0;
constexpr int kName = 2;

// Only the rows of this tank, ordered by ContactNo, with tankNo bound to the "?" of the filter;
// ContactNo is read as an integer.
CRecordsetSource RecipientsOf(const std::string& tankNo) {
    return CRecordsetSource::Table("FluidContacts",
                                   {{"ContactNo", CColumnKind::Integer},
                                    {"TankNo"},
                                    {"AlertType"},
                                    {"TimeSchedule"},
                                    {"Reminder"},
                                    {"RecipientName"},
                                    {"RecipientOrganization"},
                                    {"NotificationMethod"},
                                    {"NotificationAddress"},
                                    {"Message"},
                                    {"Info"}},
                                   "ContactNo", "TankNo = ?", {tankNo});
}

// The same eleven columns, in the same order as RecipientsOf.
std::vector<CModelColumn> RecipientColumns() {
    std::vector<CModelColumn> columns;
    for (const char* field :
         {"ContactNo", "TankNo", "AlertType", "TimeSchedule", "Reminder", "RecipientName",
          "RecipientOrganization", "NotificationMethod", "NotificationAddress", "Message", "Info"})
        columns.push_back(CModelColumn::Of(field));
    return columns;
}

}  // namespace

CManageTankMessageRecipient::CManageTankMessageRecipient(CManagerContext& context,
                                                         ITankFormLink& tankForm, QWidget* parent)
    : CRecordForm(context, Mode::Record, parent), tankForm_(tankForm) {
    setObjectName("ManageTankMessageRecipient");
    setWindowTitle("Tank message recipient");
    WithTextId(this, 2280);
    BuildControls();
    CFormTexts texts;
    texts.WithMoveRecordStatus().moveTitle[kMovePrevious] = "On move to previous";
    SetFormTexts(texts);

    SetStatus("Managing recipients");
    // Fixed for the form's life: the tank that was current in the tank form.
    tankNo_ = tankForm_.TankNoText();
    // Load reports false when it fails. ReadLists can also fail, and it reports through
    // LoadFailed, so IsLoaded is checked again before Update is enabled.
    if (!Load(RecipientsOf(tankNo_), RecipientColumns())) return;
    ReadLists();
    if (!IsLoaded()) return;
    // Update is never disabled here: it shows with Edit and Add.
    Button("cmdUpdate")->setEnabled(true);
    SetDataChanged(false);
}

void CManageTankMessageRecipient::BuildControls() {
    WithTextId(Button("cmdEdit"), 2290);
    WithTextId(Button("cmdAdd"), 2291);
    WithTextId(Button("cmdDelete"), 2292);

    for (int index : {0, 1, kSchedule, kReminder, kOrganization, kAddress, kInfo}) {
        auto* box = new QLineEdit(this);
        box->setObjectName(QString("txtFields%1").arg(index));
        fields_[index] = box;
    }
    // The message body takes at most kRecipientMessageLength characters and is sized to four text
    // lines plus 10 pixels.
    message_ = new CLimitedTextEdit(kRecipientMessageLength, this);
    message_->setObjectName("txtFields7");
    message_->setFixedHeight(message_->fontMetrics().height() * 4 + 10);
    for (int index = 0; index < 3; ++index) {
        auto* combo = new QComboBox(this);
        combo->setObjectName(QString("cboField%1").arg(index));
        // The combos are editable, so typed text stays as the current text, but NoInsert keeps it
        // out of the list.
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        combos_.push_back(combo);
    }
    // activated fires only when the user picks an entry, so programmatic changes to the text do
    // not run these handlers.
    connect(combos_[kAlertType], &QComboBox::activated, this, [this](int) { OnAlertTypeChosen(); });
    connect(combos_[kName], &QComboBox::activated, this, [this](int) { OnNameChosen(); });

    // In the order of the caption labels 0 to 10.
    const std::tuple<QWidget*, const char*, int16_t, const char*> rows[] = {
        {fields_[0], "ContactID:", 2281, "ContactNo"},
        {fields_[1], "TankNo:", 4007, "TankNo"},
        {combos_[kAlertType], "Alert type:", 2282, "AlertType"},
        {fields_[kSchedule], "Time schedule:", 2283, "TimeSchedule"},
        {fields_[kReminder], "Reminder:", 2293, "Reminder"},
        {combos_[kName], "RecipientName:", 2284, "RecipientName"},
        {fields_[kOrganization], "Recipient organization:", 2285, "RecipientOrganization"},
        {combos_[1], "Notification method:", 2286, "NotificationMethod"},
        {fields_[kAddress], "Notification address:", 2287, "NotificationAddress"},
        {message_, "Message body:", 2288, "Message"},
        {fields_[kInfo], "Info:", 2289, "Info"}};
    // The boxes of values of fixed form: the messaging service's alert types and methods,
    // and the reminder switch.
    const std::map<QWidget*, QStringList> widest = {
        {combos_[kAlertType], {"CONT", "REORDER", "STOP", "FILLED", "EMPTIED"}},
        {combos_[1], {"DISABLED", "EMAIL", "WEB"}},
        {fields_[kReminder], {"0"}}};
    auto* grid = new QGridLayout;
    FieldArea()->addLayout(grid);
    int row = 0;
    // row is both the grid row and the number in lblLabels, which matches the caption order of
    // rows.
    for (const auto& [box, design, id, column] : rows) {
        auto* caption = WithTextId(new QLabel(design, this), id);
        caption->setObjectName(QString("lblLabels%1").arg(row));
        caption->setBuddy(box);
        grid->addWidget(caption, row, 0, Qt::AlignTop);
        grid->addWidget(box, row, 1);
        const auto fixed = widest.find(box);
        // Boxes listed in widest pass their value list to BindField; every other box passes an
        // empty list.
        BindField(box, column, fixed != widest.end() ? fixed->second : QStringList{});
        ++row;
    }
    grid->setColumnStretch(1, 1);
    FieldArea()->addStretch();
}

void CManageTankMessageRecipient::ReadLists() {
    try {
        platform::odbc::Connection& connection = Connection();
        try {
            // The count covers every tank's rows. Since DISTINCT yields no more rows than that,
            // count + 1 entries always hold them. For example, 4 rows give 5 entries, and at most
            // 4 of them are filled.
            contactCount_ = std::stoi(
                connection.QueryValue("SELECT Count(*) AS NoOfRecipients FROM FluidContacts"));
            // One entry per row read, an empty one for a row without a name.
            known_.assign(static_cast<size_t>(contactCount_) + 1, {});
            platform::odbc::ResultSet rows = connection.Query(
                "SELECT DISTINCT RecipientName, RecipientOrganization, NotificationAddress, "
                "Message, Info FROM FluidContacts ORDER BY RecipientName");
            for (size_t i = 0; rows.Next() && i < known_.size(); ++i) {
                const platform::odbc::Row& row = rows.Current();
                // A nameless row leaves its entry at the default. continue still advances i, so
                // later rows keep their positions.
                if (row.GetAt(0).empty()) continue;
                known_[i] = {row.GetAt(0), row.GetAt(1), row.GetAt(2), row.GetAt(3), row.GetAt(4)};
            }
        } catch (const platform::odbc::DbError& error) {
            // Database errors become CDataError with the DBMS name, so the outer handler reports
            // them through LoadFailed like any other CDataError from this block.
            throw CDataError::FromDb(error, connection.DbmsName());
        }
        FillComboList(*combos_[kAlertType], connection,
                      "SELECT AlertType FROM AlertTypes ORDER BY AlertType");
        FillComboList(*combos_[1], connection,
                      "SELECT DISTINCT NotificationMethod FROM NotificationMethods ORDER BY "
                      "NotificationMethod");
        FillComboList(*combos_[kName], connection,
                      "SELECT DISTINCT RecipientName FROM FluidContacts ORDER BY RecipientName");
    } catch (const CDataError& error) {
        LoadFailed(error);
    }
}

// at throws std::out_of_range for an index with no box; the valid keys are 0, 1, 2, 3, 5, 6 and 8.
QLineEdit* CManageTankMessageRecipient::Field(int index) const {
    return fields_.at(index);
}

// Valid indices are 0 to 2.
QComboBox* CManageTankMessageRecipient::Combo(int index) const {
    return combos_.at(static_cast<size_t>(index));
}

void CManageTankMessageRecipient::OnAlertTypeChosen() {
    // Only a choice from the list applies the rule; typing does not.
    Field(kSchedule)->setEnabled(combos_[kAlertType]->currentText() == "CONT");
}

void CManageTankMessageRecipient::OnNameChosen() {
    const std::string name = combos_[kName]->currentText().toStdString();
    QLineEdit* organization = Field(kOrganization);
    QLineEdit* address = Field(kAddress);
    QLineEdit* info = Field(kInfo);
    // The first entry with exactly this name fills the four boxes; every entry passed
    // before it empties them, so no match leaves them empty (and no rows at all as they were).
    for (int i = 0; i < contactCount_ && i < static_cast<int>(known_.size()); ++i) {
        const CKnownRecipient& entry = known_[static_cast<size_t>(i)];
        if (entry.name == name) {
            organization->setText(QString::fromStdString(entry.organization));
            address->setText(QString::fromStdString(entry.address));
            message_->setPlainText(QString::fromStdString(entry.message));
            info->setText(QString::fromStdString(entry.info));
            return;
        }
        organization->clear();
        address->clear();
        message_->clear();
        info->clear();
    }
}

// ContactNo and TankNo (boxes 0 and 1) stay read-only. The callers set the schedule's enabled
// state themselves.
void CManageTankMessageRecipient::UnlockRecipient() {
    for (int index : {kSchedule, kReminder, kOrganization, kAddress, kInfo})
        Field(index)->setReadOnly(false);
    message_->setReadOnly(false);
    for (QComboBox* combo : combos_) combo->setEnabled(true);
}

void CManageTankMessageRecipient::LockRecipient() {
    // This re-enables the schedule that Edit, Add or an alert choice may have disabled; read-only
    // then keeps it from being changed.
    Field(kSchedule)->setEnabled(true);
    for (int index : {kSchedule, kReminder, kOrganization, kAddress, kInfo})
        Field(index)->setReadOnly(true);
    message_->setReadOnly(true);
    for (QComboBox* combo : combos_) combo->setEnabled(false);
}

void CManageTankMessageRecipient::OnEdit() {
    Run(CFormCommand::Edit, {}, [this] {
        SetStatus("Edit record");
        if (Primary().CurrentIndex() < 0) throw CDataError::NoCurrentRecord();
        // Cancel returns to this bookmark through MoveToSavedBookmarkOrFirst.
        SaveBookmark();
        SetFlags(true, false);
        // The schedule only for a stored type "CONT".
        Field(kSchedule)->setEnabled(combos_[kAlertType]->currentText() == "CONT");
        UnlockRecipient();
        SetButtons(false);
    });
}

void CManageTankMessageRecipient::OnAdd() {
    Run(CFormCommand::Add, {}, [this] {
        SetStatus("Add record");
        SaveBookmark();
        // The new row's TankNo is preset to this form's tank, so it matches the form's filter.
        Primary().AddNew({{"TankNo", tankNo_}});
        SetStatus("Add record");
        SetFlags(false, true);
        // A new row has no alert type yet: the schedule waits for "CONT".
        Field(kSchedule)->setEnabled(false);
        UnlockRecipient();
        SetButtons(false);
    });
}

void CManageTankMessageRecipient::OnUpdate() {
    Run(CFormCommand::Update, {}, [this] {
        SetStatus("Add record");
        if (Primary().CurrentIndex() < 0) throw CDataError::NoCurrentRecord();
        SubmitFields();
        Primary().UpdateBatch();  // not read again
        // UpdateBatch does not read the rows again; an added row is at the end, so MoveLast makes
        // it current.
        if (AddNewFlag()) Primary().MoveLast();
        SetFlags(false, false);
        LockRecipient();
        SetButtons(true);
        SetDataChanged(false);
        // The status line keeps "Add record"; the focus stays.
        SetStatus("Add record");
    });
}

void CManageTankMessageRecipient::OnCancel() {
    // The steps run in this order: flags are cleared, the batch is cancelled, and the boxes revert
    // to the row's values. The form then moves back to the row saved by Edit or Add, or to the
    // first row, and only then locks the boxes and restores the browse buttons.
    RunEachStep({
        [this] { SetStatus("Cancel changes"); },
        [this] { SetFlags(false, false); },
        [this] { Primary().CancelBatch(); },
        [this] { RevertFields(); },
        [this] { MoveToSavedBookmarkOrFirst(); },
        [this] { LockRecipient(); },
        [this] { SetButtons(true); },
        [this] { SetDataChanged(false); },
    });
}

void CManageTankMessageRecipient::OnRefresh() {
    Run(CFormCommand::Other, "On refresh", [this] {
        SetStatus("Refresh records");
        // Requery reads this tank's rows again; pending batch changes are not written first.
        Primary().Requery();  // the first row is current
    });
}

void CManageTankMessageRecipient::closeEvent(QCloseEvent* event) {
    // The base close handling runs first; the tank form is then asked to show again.
    CRecordForm::closeEvent(event);
    tankForm_.ShowAgain();
}

}  // namespace manager
