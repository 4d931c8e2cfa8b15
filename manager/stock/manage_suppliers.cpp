/*
 * Builds the supplier record form: a key combo for SupplierID and seven line edits bound to the
 * remaining columns of table Suppliers, all loaded through the shared record form. The constructor
 * binds each box to its column and hands Load the model columns in the same order as the table
 * source, key first. OnUpdate submits the edited boxes, then writes the key combo's text into
 * SupplierID. It then closes and reopens the recordset, refills the key list and finds the stored
 * row by that key before it locks the fields and resets the buttons.
 */
#include "manager/stock/manage_suppliers.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "manager/shell/data/data_error.h"
#include "manager/shell/form_support.h"

namespace manager {
namespace {

constexpr const char* kKey = "SupplierID";

// One bound text box: the column it shows, the text id WithTextId attaches to its caption, and the
// caption's design text.
struct FieldSpec {
    const char* column;
    int16_t captionId;
    const char* caption;
};

// txtFields(1) to txtFields(7).
constexpr FieldSpec kFields[] = {
    {"SupplierName", 2502, "Company Name:"},
    {"SupplierAddress", 2503, "Address:"},
    {"SupplierZip", 2504, "ZIP code:"},
    {"SupplierTown", 2505, "City:"},
    {"SupplierContact", 2506, "Contact name:"},
    {"SupplierPhone", 2507, "Phone:"},
    {"SupplierMail", 2508, "Mail:"},
};

// The key column comes first, then the seven columns in kFields order; the constructor builds its
// model columns in this same order.
CRecordsetSource SupplierTable() {
    std::vector<CColumn> columns = {{kKey}};
    for (const FieldSpec& spec : kFields) columns.push_back({spec.column});
    // In the order the database returns them.
    return CRecordsetSource::Table("Suppliers", std::move(columns));
}

}  // namespace

CManageSuppliers::CManageSuppliers(CManagerContext& context, QWidget* parent)
    : CRecordForm(context, Mode::Record, parent) {
    setObjectName("ManageSuppliers");
    setWindowTitle("Manage suppliers");
    WithTextId(this, 2500);
    WithTextId(Button("cmdEdit"), 2520)->setText("Edit");
    WithTextId(Button("cmdAdd"), 2521);
    WithTextId(Button("cmdDelete"), 2522);

    auto* grid = new QGridLayout;
    FieldArea()->addLayout(grid);
    auto* key = new QComboBox(this);
    key->setObjectName("cboSupplierID");
    auto* keyCaption = WithTextId(new QLabel("SupplierID:", this), 2501);
    keyCaption->setObjectName("lblLabels0");
    keyCaption->setBuddy(key);
    grid->addWidget(keyCaption, 0, 0);
    grid->addWidget(key, 0, 1);
    std::vector<CModelColumn> columns = {CModelColumn::Of(kKey)};
    // i runs from 1 to 7 so the object names read txtFields1 to txtFields7 and lblLabels1 to
    // lblLabels7, while kFields is indexed from 0; lblLabels0 is the key's caption.
    for (int i = 1; i <= 7; ++i) {
        const FieldSpec& spec = kFields[i - 1];
        auto* caption = WithTextId(new QLabel(spec.caption, this), spec.captionId);
        caption->setObjectName(QString("lblLabels%1").arg(i));
        auto* box = new QLineEdit(this);
        box->setObjectName(QString("txtFields%1").arg(i));
        caption->setBuddy(box);
        grid->addWidget(caption, i, 0);
        grid->addWidget(box, i, 1);
        BindField(box, spec.column);
        fields_.push_back(box);
        columns.push_back(CModelColumn::Of(spec.column));
    }
    grid->setColumnStretch(1, 1);
    FieldArea()->addStretch();
    // The key list comes from a DISTINCT query over the whole table, so each SupplierID appears
    // once in ascending order.
    SetKeyCombo(key, kKey, "SELECT DISTINCT SupplierID FROM Suppliers ORDER BY SupplierID");

    CFormTexts texts;
    texts.WithMoveRecordStatus().selectTitle = "On SupplierID select";
    SetFormTexts(texts);
    SetStatus("Manage Suppliers");
    Load(SupplierTable(), std::move(columns));
}

void CManageSuppliers::OnUpdate() {
    Run(CFormCommand::Update, {}, [this] {
        if (Primary().CurrentIndex() < 0) throw CDataError::NoCurrentRecord();
        const std::string newKey = KeyCombo()->currentText().toStdString();
        SubmitFields();
        // Adding or editing alike: the key box's text is the supplier's id.
        Primary().SetValue(kKey, newKey);
        Primary().Update();
        Primary().Close();
        // Closing and reopening reads the table again so a changed id shows. MoveFirst then Find
        // locates the stored row by its new id, and a miss is reported as no current record.
        Primary().Open();
        FillKeyList();
        Primary().MoveFirst();
        if (!Primary().Find(kKey, newKey)) throw CDataError::NoCurrentRecord();
        ShowKeyOfCurrentRow();
        SetFlags(false, false);
        LockFields(true);
        ResetButtons(true);
        SetDataChanged(false);
        SetStatus("Done");
        Button("cmdRefresh")->setFocus();
    });
}

}  // namespace manager
