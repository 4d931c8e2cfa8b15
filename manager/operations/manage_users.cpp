/*
 * Builds the users form on the record form. A name combo is filled by a query rather than bound,
 * four bound boxes hold PIN, employee number, rights and extended number, and two alert labels
 * start hidden. The PIN and employee-number boxes are validated again on every text change.
 * ShowWarning colours the box and the status line, but shows an alert only while editState_ is
 * set, which SetButtons keeps equal to "not browsing". Add keeps the boxes locked and Update off
 * until a name is typed. Update submits the boxes, stores the name or rename, then requeries and
 * returns to the stored name.
 */
#include "manager/operations/manage_users.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "manager/shell/data/data_error.h"
#include "manager/shell/form_support.h"
#include "manager/shell/language_texts.h"
#include "manager/shell/manager_context.h"
#include "manager/shell/translate_form.h"
#include "platform/odbc/odbc.h"

namespace manager {
namespace {

// Used both as the window title and as the first status text after a successful load.
constexpr const char* kTitle = "Manage users";

CFormTexts UsersTexts() {
    CFormTexts texts;
    texts.moveStatus = {"Move to first record: ", "Move to last record: ", "Move to next record: ",
                        "Move to previous record: "};
    texts.movePosition = true;
    texts.moveTitle = {"On move first", "On move last", "On move next", "On move previous"};
    texts.update = {"Updating the database: ", true};
    texts.cancel = {"Cancel record", false};
    texts.remove = {"Delete record: ", true};
    texts.notConfirmed = {"Record: ", true};
    texts.refresh = {"Requery records", false};
    texts.close = {"Close the form: ", true};
    texts.selectTitle = "On user select";
    // Update has no 3021 case of its own: it is reported as any other error.
    texts.reports = {{{0, 0, 705, {}}, {700, 701, 705, {}}, {0, 0, 705, {}}, {702, 703, 705, {}}}};
    return texts;
}

// Four language texts joined by single blanks.
QString JoinedTexts(const CManagerContext& context, int16_t first) {
    QStringList parts;
    for (int16_t id = first; id < first + 4; ++id)
        parts << QString::fromStdString(GetLanguageText(context, id));
    return parts.join(' ');
}

// The alert starts hidden in the given text colour. Its English design text is replaced by
// language texts after a successful load.
QLabel* AlertLabel(QWidget* parent, const char* name, const QColor& colour, const char* design) {
    auto* label = new QLabel(design, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->hide();
    return label;
}

// An invalid colour, such as a default-constructed QColor, restores the application palette's
// colour for that role instead of setting one.
void SetTextColour(QWidget& widget, QPalette::ColorRole role, const QColor& colour) {
    QPalette palette = widget.palette();
    palette.setColor(role, colour.isValid() ? colour : QApplication::palette(&widget).color(role));
    widget.setPalette(palette);
}

}  // namespace

CManageUsers::CManageUsers(CManagerContext& context, QWidget* parent)
    : CRecordForm(context, Mode::Record, parent) {
    setObjectName("ManageUsers");
    setWindowTitle(kTitle);
    setProperty(kTextIdProperty, 2400);
    WithTextId(Button("cmdAdd"), 2410);
    WithTextId(Button("cmdEdit"), 2405);
    WithTextId(Button("cmdDelete"), 2415);

    auto* grid = new QGridLayout;
    const std::pair<const char*, int> labels[] = {{"User name:", 1102},
                                                  {"PIN code:", 2401},
                                                  {"Employee number:", 2402},
                                                  {"Rights:", 2403},
                                                  {"Extendet Emp. no.:", 2404}};
    name_ = new QComboBox(this);
    name_->setObjectName("cboName0");
    std::vector<QWidget*> rows{name_};
    // Bound in the order txtFields1 to txtFields4; the name combo is set up separately by
    // SetKeyCombo.
    const char* columns[] = {"Pin", "EmployeNumber", "Rights", "EmployeNumberUlx"};
    // The modules take an employee number of 16 bits and the rights A to H.
    const QStringList widest[] = {{}, {"65535"}, {"ABCDEFGH"}, {}};
    std::vector<QLineEdit*> boxes;
    // Starting at 1 keeps the box names txtFields1 to 4 and leaves rows[0] for the name combo, so
    // rows holds five widgets for the five labels.
    for (int i = 1; i <= 4; ++i) {
        auto* box = new QLineEdit(this);
        box->setObjectName(QString("txtFields%1").arg(i));
        BindField(box, columns[i - 1], widest[i - 1]);
        boxes.push_back(box);
        rows.push_back(box);
    }
    for (int i = 0; i < 5; ++i) {
        auto* label = WithTextId(new QLabel(labels[i].first, this), labels[i].second);
        label->setObjectName(QString("lblLabels%1").arg(i));
        label->setBuddy(rows[static_cast<size_t>(i)]);
        grid->addWidget(label, i, 0);
        grid->addWidget(rows[static_cast<size_t>(i)], i, 1);
    }
    // boxes follows columns: index 0 is Pin and 1 is EmployeNumber.
    pin_ = boxes[0];
    employeeNumber_ = boxes[1];
    // One '*' per character while browsing.
    pin_->setStyleSheet("QLineEdit { lineedit-password-character: 42; }");
    pin_->setEchoMode(QLineEdit::Password);
    grid->setColumnStretch(1, 1);
    FieldArea()->addLayout(grid);

    userIdAlert_ = AlertLabel(
        this, "UserID_Alert", kWarningRed,
        "Warning ! You have typed a Employe number out of the possible range (1-65535). Read the "
        "Pellix® Kellwerk manual about how to use Enhanced Emp. no. or adjust it within the "
        "possible range.");
    pinCodeAlert_ = AlertLabel(
        this, "PinCode_Alert", kWarningMagenta,
        "Observe ! You have typed a Pin code with more than four  characters. To use that you "
        "need to use the Script service with a script set that supports it.");
    FieldArea()->addWidget(userIdAlert_);
    FieldArea()->addWidget(pinCodeAlert_);
    FieldArea()->addStretch();

    // Every change is checked, also when a move refills the box.
    connect(pin_, &QLineEdit::textChanged, this, [this] { ValidatePin(); });
    connect(employeeNumber_, &QLineEdit::textChanged, this, [this] { ValidateEmployeeNumber(); });

    // The key list holds every user name sorted by name, the same order as the recordset.
    SetKeyCombo(name_, "Name", "SELECT Name FROM User ORDER BY Name");
    SetFormTexts(UsersTexts());
    loaded_ =
        Load(CRecordsetSource::Table(
                 "User", {{"Name"}, {"Pin"}, {"EmployeNumber"}, {"Rights"}, {"EmployeNumberUlx"}},
                 "Name"),
             {CModelColumn::Of("Name"), CModelColumn::Of("Pin").Editable(),
              CModelColumn::Of("EmployeNumber").Editable(), CModelColumn::Of("Rights").Editable(),
              CModelColumn::Of("EmployeNumberUlx").Editable()});
    // A failed load skips the language texts, the status and the size, and Loaded() returns false.
    if (!loaded_) return;
    userIdAlert_->setText(JoinedTexts(context, 22406));
    pinCodeAlert_->setText(JoinedTexts(context, 22416));
    SetStatus(kTitle);
    resize(TwipsToPixels(7000, this), TwipsToPixels(5200, this));
}

std::string CManageUsers::Position() const {
    return std::to_string(Primary().AbsolutePosition());
}

void CManageUsers::SetStatusColour(const QColor& colour) {
    SetTextColour(*StatusLabel(), QPalette::WindowText, colour);
}

// The warning's colour is applied to the box text and the status line even while browsing, but the
// alert label appears only in the edit state. With no warning, the status falls back to "Record: "
// followed by the position.
void CManageUsers::ShowWarning(QLineEdit& box, QLabel& alert, const CUserWarning& warning) {
    SetTextColour(box, QPalette::Text, warning.colour);
    SetStatusColour(warning.colour);
    if (warning.Warns()) {
        alert.setVisible(editState_);
        SetStatus(warning.text);
    } else {
        alert.hide();
        SetStatus("Record: " + Position());
    }
}

void CManageUsers::ValidateEmployeeNumber() {
    ShowWarning(*employeeNumber_, *userIdAlert_, EmployeeNumberWarning(employeeNumber_->text()));
}

void CManageUsers::ValidatePin() {
    ShowWarning(*pin_, *pinCodeAlert_, PinWarning(pin_->text()));
}

void CManageUsers::HideAlerts() {
    userIdAlert_->hide();
    pinCodeAlert_->hide();
}

void CManageUsers::SetButtons(bool browsing) {
    CRecordForm::SetButtons(browsing);
    // Set after the base call so that later validations know whether alerts may be shown; leaving
    // the edit state hides both alerts.
    editState_ = !browsing;
    // The PIN is shown in clear while adding or editing and masked while browsing.
    pin_->setEchoMode(browsing ? QLineEdit::Password : QLineEdit::Normal);
    if (browsing) HideAlerts();
}

void CManageUsers::OnKeyTextChanged(const QString& text) {
    // Only a new row reacts: its boxes stay locked until it has a name.
    if (!AddNewFlag()) return;
    // For example, typing "A" enables Update and unlocks the boxes; clearing the name locks them
    // again.
    Button("cmdUpdate")->setEnabled(!text.isEmpty());
    LockFields(text.isEmpty());
}

void CManageUsers::OnAdd() {
    Run(CFormCommand::Add, {}, [this] {
        SetStatus("Add record: " + Position());
        SaveBookmark();
        Primary().AddNew();
        SetFlags(false, true);
        SetButtons(false);
        // Update is turned off after SetButtons, and the boxes stay locked until OnKeyTextChanged
        // sees a name.
        Button("cmdUpdate")->setEnabled(false);
        // The combo is unbound, so its text is cleared by hand for the new row.
        name_->setEditText({});
        LockFields(true);
    });
}

void CManageUsers::OnEdit() {
    Run(CFormCommand::Edit, {}, [this] {
        SetStatus("Edit record: " + Position());
        // A negative index means there is no current row, so the edit is refused before any flag
        // changes.
        const int current = Primary().CurrentIndex();
        if (current < 0) throw CDataError::NoCurrentRecord();
        // Column 0 is Name; a null name becomes an empty old key.
        const std::string oldKey = Primary().ValueAt(current, 0).value_or("");
        SetFlags(true, false);
        SetOldKey(oldKey);
        SetButtons(false);
        // Update stays available, also after an Add that was cancelled.
        Button("cmdUpdate")->setEnabled(true);
        LockFields(false);
        // Validated after SetButtons(false) has set editState_, so warnings for the stored values
        // show their alerts at once.
        ValidateEmployeeNumber();
        ValidatePin();
    });
}

void CManageUsers::OnUpdate() {
    Run(CFormCommand::Update, {}, [this] {
        SetStatus(FormTexts().update);
        // The combo is not bound, so the new name is read from its text before the boxes are
        // submitted.
        const std::string newKey = name_->currentText().toStdString();
        SubmitFields();
        if (EditFlag()) {
            if (newKey != OldKey()) {
                // The rename and the row's other edits are stored together or not at all.
                Primary().Update([&](platform::odbc::Connection& connection) {
                    connection.Execute("UPDATE User SET Name=? WHERE Name=? OR Name=?",
                                       {newKey, OldKey(), newKey});
                });
            } else {
                Primary().Update();
            }
        } else if (AddNewFlag()) {
            // A new row gets its name from the combo, because no bound box writes it.
            Primary().SetValue("Name", newKey);
            Primary().Update();
        }
        SetFlags(false, false);
        SetButtons(true);
        LockFields(true);
        Primary().Requery();
        FillKeyList();
        // After the requery and refill, Find returns to the stored name, or the form moves to the
        // first row when the name is not found. An empty table skips both.
        if (Primary().RecordCount() > 0 && !Primary().Find("Name", newKey)) Primary().MoveFirst();
        ShowKeyOfCurrentRow();
        HideAlerts();
        // An invalid colour resets the status line to the palette's default after any warning
        // colour.
        SetStatusColour({});
        SetStatus("Done");
        Button("cmdRefresh")->setFocus();
    });
}

}  // namespace manager
