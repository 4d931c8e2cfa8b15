/*
 * Record form over the Fluid table, one tank per record. The constructor builds a box per
 * FieldSpec bound to its column, a supplier combo and a numeric-update check box, then loads the
 * table and the supplier list. Edit and Add unlock boxes and swap the button sets. Update writes
 * the tank and, when the hidden removed and added boxes hold a change, hands a TankFillingHistory
 * insert to the same Update; Cancel undoes the edit step by step. The form is also the tank-form
 * link of the stock window, which reads Max, Stock and the dispense unit and writes the stock and
 * change back, and the window that hides while its recipient form is open.
 */
#include "manager/stock/manage_fluids.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <memory>

#include "manager/shell/data/data_error.h"
#include "manager/shell/data/field_values.h"
#include "manager/shell/form_support.h"
#include "manager/shell/frm_delete_verify.h"
#include "manager/shell/language_texts.h"
#include "manager/shell/manager_context.h"
#include "manager/shell/window_host.h"
#include "manager/stock/frm_edit_stock_volume.h"
#include "manager/stock/manage_tank_message_recipient.h"
#include "manager/stock/stock_change.h"
#include "manager/stock/tank_type.h"
#include "platform/odbc/odbc.h"
#include "platform/ui/message_box.h"

namespace manager {
namespace {

// Indices into fields_, the same numbers as in the boxes' txtFields object names; indices 0, 1, 5,
// 6, 9, 10 and 11 are written as literals.
constexpr int kTankNo = 2;
constexpr int kTankUnit = 3;
constexpr int kMax = 4;
constexpr int kStock = 7;
constexpr int kTankType = 8;
constexpr int kMessageFlag = 12;
constexpr int kVolumeRemoved = 13;
constexpr int kVolumeAdded = 14;
constexpr int kTankScale = 15;
constexpr int kDispenseUnit = 19;

// The boxes of the volumes that have a scaled value.
constexpr int kScaledBoxes[] = {4, 5, 6, 7};
// The boxes Edit unlocks (Stock and MessageFlag stay locked); Add also unlocks Stock.
constexpr int kEditBoxes[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, kTankScale, kDispenseUnit};

// One bound box: its fields_ index, its Fluid column, and its left-column caption.
struct FieldSpec {
    int index;
    const char* column;
    int16_t captionId;  // 0: the caption is placed by the layout
    const char* caption;
};

// This order is the left column's row order; the supplier row goes in right after TankNo.
constexpr FieldSpec kFields[] = {
    {0, "FluidName", 2205, "Fluid name:"},
    {1, "ArtikelNumber", 2210, "Part number:"},
    {kTankNo, "TankNo", 2215, "Tank number:"},
    {kMax, "Max", 2220, "Max volume:"},
    {5, "Reorder", 2225, "Reorder volume:"},
    {6, "Min", 2230, "Min volume:"},
    {kStock, "Stock", 2235, "Current Stock:"},
    {kTankScale, "TankScale", 2232, "Tank unit scale:"},
    {kTankUnit, "TankUnit", 2234, "Tank unit:"},
    {kDispenseUnit, "DispenseUnit", 2231, "Dispense unit:"},
    {kTankType, "TankType", 0, nullptr},
    {9, "VTRAddress", 0, nullptr},
    {10, "VTRPort", 0, nullptr},
    {11, "SolenoidDelay", 0, nullptr},
    {kMessageFlag, "MessageFlag", 0, nullptr},
};

// The widest value of each box of fixed form; the others hold free text.
QStringList WidestValues(int index) {
    // A tank's volumes, and the stock figure that stopping reminders leaves as its status.
    const QString volume = QStringLiteral("-999999,99");
    switch (index) {
        case kMax:
        case 5:
        case 6:
        case kStock:
            return {volume};
        case kTankScale:
            return {QStringLiteral("9999,999")};
        case kTankType:
            return {QStringLiteral("000")};
        case 9: {
            // Four hexadecimal digits beginning with 8.
            QStringList addresses;
            // Gives the seven texts 8999, 8AAA and so on up to 8FFF.
            for (QChar digit : QStringLiteral("9ABCDEF")) addresses << "8" + QString(3, digit);
            return addresses;
        }
        case 10:
            return {QStringLiteral("4")};
        case 11:
            return {QStringLiteral("255")};
        case kMessageFlag:
            return {"LevelOK", "REORDER", "STOP", "FILLED", "EMPTIED", "-999999.99"};
        default:
            return {};
    }
}

// The widest scaled value: the widest volume times the widest scale.
QString WidestScaledValue() {
    // Both widest texts are read back through NumberInText, so the product is formed the same way
    // as the shown scaled values.
    const double volume = NumberInText(WidestValues(kMax).front().toStdString());
    const double scale = NumberInText(WidestValues(kTankScale).front().toStdString());
    return QString::fromStdString(FormatDecimalComma(volume * scale, 2));
}

// Volumes and the scale are Number columns and NumericUpdate a YesNo one; the rest use the default
// kind. SupplierID is bound to the combo, not a box.
CRecordsetSource FluidTable() {
    const CColumnKind n = CColumnKind::Number;
    return CRecordsetSource::Table("Fluid", {{"FluidName"},
                                             {"ArtikelNumber"},
                                             {"TankNo"},
                                             {"SupplierID"},
                                             {"Min", n},
                                             {"Reorder", n},
                                             {"Max", n},
                                             {"Stock", n},
                                             {"TankUnit"},
                                             {"TankScale", n},
                                             {"DispenseUnit"},
                                             {"TankType"},
                                             {"NumericUpdate", CColumnKind::YesNo},
                                             {"VTRAddress"},
                                             {"VTRPort"},
                                             {"SolenoidDelay", n},
                                             {"MessageFlag"}});
}

// Text columns are left unformatted, the four volumes get 2 decimals and the scale 3.
std::vector<CModelColumn> FluidColumns() {
    const CDisplayFormat two = CDisplayFormat::Decimals2;
    std::vector<CModelColumn> columns;
    for (const char* text :
         {"FluidName", "ArtikelNumber", "TankNo", "SupplierID", "TankUnit", "DispenseUnit",
          "TankType", "VTRAddress", "VTRPort", "SolenoidDelay", "MessageFlag"})
        columns.push_back(CModelColumn::Of(text));
    for (const char* volume : {"Min", "Reorder", "Max", "Stock"})
        columns.push_back(CModelColumn::Of(volume).Format(two));
    columns.push_back(CModelColumn::Of("TankScale").Format(CDisplayFormat::Decimals3));
    // The database service updates the stock of every tank but one whose value is 0.
    columns.push_back(CModelColumn::Of("NumericUpdate").YesNo(CYesRule::AnythingButZero));
    return columns;
}

QLabel* Caption(QWidget* parent, const QString& name, const char* design, int16_t textId) {
    auto* label = WithTextId(new QLabel(design, parent), textId);
    label->setObjectName(name);
    return label;
}

QPushButton* CommandButton(QWidget* parent, const char* name, const char* design, int textId) {
    auto* button = WithTextId(new QPushButton(design, parent), textId);
    button->setObjectName(name);
    // Not auto-default, so none of these buttons becomes the default button when it takes focus.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

CManageFluids::CManageFluids(CManagerContext& context, QWidget* parent)
    : CRecordForm(context, Mode::Record, parent) {
    setObjectName("ManageFluids");
    setWindowTitle("Manage fluids");
    WithTextId(this, 2200);
    // Controls come first so the bound boxes exist when Load fills them.
    BuildControls();

    CFormTexts texts;
    texts.WithMoveRecordStatus().moveTitle[kMovePrevious] = "On move to previous";
    SetFormTexts(texts);
    SetStatus("Managing Tanks");
    // A failed Load leaves the form not loaded and skips everything after it, the supplier list
    // included.
    if (!Load(FluidTable(), FluidColumns())) return;
    LoadSupplierList();
    // LoadSupplierList reports its failure through LoadFailed, which this check picks up.
    if (!IsLoaded()) return;
    // Update is never disabled here: it shows with Edit and Add.
    Button("cmdUpdate")->setEnabled(true);
    try {
        ShowScaledValues();
    } catch (const CDataError&) {
        // A stored volume that is no number: its label stays empty until it is mended.
    }
}

void CManageFluids::BuildControls() {
    WithTextId(Button("cmdEdit"), 2240)->setText("&Edit");
    WithTextId(Button("cmdAdd"), 2245)->setText("&Add");
    WithTextId(Button("cmdDelete"), 2250)->setText("&Delete");

    for (const FieldSpec& spec : kFields) {
        auto* box = new QLineEdit(this);
        box->setObjectName(QString("txtFields%1").arg(spec.index));
        // Each box is named txtFields<index>, kept under its index and bound to its column with
        // the widest texts of its values.
        fields_[spec.index] = box;
        BindField(box, spec.column, WidestValues(spec.index));
    }
    // The pending stock change, until the tank is stored.
    for (int hidden : {kVolumeRemoved, kVolumeAdded}) {
        // Starting at "0" means WriteTankAndHistory finds no change until the stock window sets
        // one; these boxes are not passed to BindField.
        auto* box = new QLineEdit("0", this);
        box->setObjectName(QString("txtFields%1").arg(hidden));
        box->hide();
        fields_[hidden] = box;
    }
    supplier_ = new QComboBox(this);
    supplier_->setObjectName("cboField0");
    supplier_->setEditable(true);
    // Editable, but a typed supplier id is not added to the list.
    supplier_->setInsertPolicy(QComboBox::NoInsert);
    BindField(supplier_, "SupplierID");
    numericUpdate_ = WithTextId(new QCheckBox("Numeric stock update", this), 2248);
    numericUpdate_->setObjectName("chkNumStockUpd");
    BindField(numericUpdate_, "NumericUpdate");

    auto* grid = new QGridLayout;
    FieldArea()->addLayout(grid);
    int row = 0;
    auto addRow = [&](int index, int16_t id, const char* design) {
        // Each caption is named lblLabels<index> and is the buddy of its box, so its mnemonic
        // focuses that box.
        QLabel* caption = Caption(this, QString("lblLabels%1").arg(index), design, id);
        caption->setBuddy(fields_[index]);
        grid->addWidget(caption, row, 0);
        grid->addWidget(fields_[index], row, 1);
        ++row;
    };
    for (const FieldSpec& spec : kFields) {
        if (spec.captionId == 0) continue;
        addRow(spec.index, spec.captionId, spec.caption);
        if (spec.index == kTankNo) {
            grid->addWidget(Caption(this, "lblSupplierID", "SupplierID:", 2501), row, 0);
            grid->addWidget(supplier_, row, 1);
            ++row;
        }
    }
    const char* scaledDesign[] = {"Scaled max", "Scaled reorder", "Scaled stop", "Scaled stop"};
    for (int i : kScaledBoxes) {
        // i - 4 maps boxes 4 to 7 onto the design texts.
        auto* label = new QLabel(scaledDesign[i - 4], this);
        label->setObjectName(QString("Scaled%1").arg(i));
        // The design's width at least, and the widest volume times the widest scale.
        label->setMinimumWidth(TwipsToPixels(1200, this));
        FitToValues(*label, {WidestScaledValue()});
        scaled_[i] = label;
    }
    // Each scaled value beside its box, Edit Stock beside Stock.
    auto rowOf = [grid](QWidget* widget) {
        int r = 0, c = 0, rs = 0, cs = 0;
        grid->getItemPosition(grid->indexOf(widget), &r, &c, &rs, &cs);
        return r;
    };
    for (int i : kScaledBoxes) grid->addWidget(scaled_[i], rowOf(fields_[i]), 2);
    editStock_ = CommandButton(this, "cmdEditStock", "&Edit Stock", 2251);
    grid->addWidget(editStock_, rowOf(fields_[kStock]), 3);
    // The check box's caption is the widest thing of the boxes' column: it takes the
    // scaled values' and Edit Stock's columns too, so that the form fits a small screen.
    grid->addWidget(numericUpdate_, row++, 1, 1, 3);

    // The tank module and messaging settings on the right.
    auto* right = new QGridLayout;
    int r = 0;
    right->addWidget(Caption(this, "Label2", "Tank module settings", 2242), r++, 0, 1, 3);
    typeCaption_ = Caption(this, "Label1", "Tank type (000 - 111):", 2238);
    // A left click on this caption shows the tank type help through eventFilter below, when this
    // form filters the caption's events.
    typeCaption_->setToolTip("Left-Click text for help");
    typeCaption_->setCursor(Qt::WhatsThisCursor);
    right->addWidget(typeCaption_, r, 0);
    right->addWidget(fields_[kTankType], r++, 1);
    const std::tuple<int, const char*, const char*, int16_t> module[] = {
        {9, "lblFieldLabel0",
         "VTRAddress (8???"
         "?):",
         2236},
        {10, "lblFieldLabel1", "VTRPort (1 - 4):", 2237},
        {11, "lblFieldLabel2", "Valve delay:", 2239}};
    for (const auto& [index, name, design, id] : module) {
        right->addWidget(Caption(this, name, design, id), r, 0);
        right->addWidget(fields_[index], r++, 1);
    }
    // r - 1 places the "Seconds" caption beside the valve delay row just added.
    right->addWidget(Caption(this, "lblFieldLabel3", "Seconds (0-255)", 2241), r - 1, 2);
    right->addWidget(Caption(this, "Label3", "Messaging settings", 2243), r++, 0, 1, 3);
    recipientTable_ = CommandButton(this, "cmdRecipientTable", "Recipient list", 2244);
    right->addWidget(recipientTable_, r++, 0);
    right->addWidget(Caption(this, "Label4", "Messaging status", 2246), r, 0);
    right->addWidget(fields_[kMessageFlag], r++, 1);
    resetMessageStatus_ = CommandButton(this, "cmdResetMessageStatus", "Reset status", 2247);
    right->addWidget(resetMessageStatus_, r++, 0);
    right->setRowStretch(r, 1);
    // The right-hand panel fills column 4 across all rows of the left column.
    grid->addLayout(right, 0, 4, row, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(3, TwipsToPixels(300, this));
    FieldArea()->addStretch();

    for (int index : {kMax, 5, 6, kStock, kTankType, kTankScale})
        connect(fields_[index], &QLineEdit::textChanged, this,
                [this, index] { OnTankFieldChanged(index); });
    connect(editStock_, &QPushButton::clicked, this, &CManageFluids::OnEditStock);
    connect(recipientTable_, &QPushButton::clicked, this, &CManageFluids::OnRecipientTable);
    connect(resetMessageStatus_, &QPushButton::clicked, this, &CManageFluids::OnResetMessageStatus);
}

void CManageFluids::LoadSupplierList() {
    try {
        FillComboList(*supplier_, Connection(),
                      "SELECT SupplierID FROM Suppliers ORDER BY SupplierID");
    } catch (const CDataError& error) {
        LoadFailed(error);
    }
}

// -- the scaled values and the field-change rules

void CManageFluids::SetScaled(int index) {
    // NumberInText on a box that holds no number, an empty one included, raises CDataError, which
    // the callers leave to Run or catch. Example: Max 150 with scale 2 shows 300 with two
    // decimals.
    const double scale = NumberInText(Field(kTankScale)->text().toStdString());
    const double volume = NumberInText(Field(index)->text().toStdString());
    scaled_.at(index)->setText(QString::fromStdString(FormatDecimalComma(scale * volume, 2)));
}

void CManageFluids::ShowScaledValues() {
    // An empty scale skips all four labels, which keep their last texts.
    if (Field(kTankScale)->text().isEmpty()) return;
    for (int i : kScaledBoxes) SetScaled(i);
}

void CManageFluids::OnTankFieldChanged(int index) {
    // Only while editing: a new row's boxes change nothing until it is stored.
    if (!EditFlag()) return;
    Run(CFormCommand::Other, "On text field change", [this, index] {
        // The scale changes all four labels, the type changes the Stock controls, and a volume
        // changes only its own label.
        if (index == kTankScale) {
            ShowScaledValues();
        } else if (index == kTankType) {
            ApplyTankType();
        } else {
            SetScaled(index);  // an empty scale is no number here
        }
    });
}

// -- the tank type and the buttons

void CManageFluids::ApplyTankType() {
    // A marked type disables the Stock box and Edit Stock and unchecks numeric update; any other
    // type enables them and checks it.
    const bool marked = IsMarkedTankType(Field(kTankType)->text().toStdString());
    Field(kStock)->setEnabled(!marked);
    editStock_->setVisible(!marked);
    editStock_->setEnabled(!marked);
    numericUpdate_->setChecked(!marked);
    numericUpdate_->setEnabled(!marked);
}

void CManageFluids::EnterEditButtons(bool browsing) {
    for (const char* name : {"cmdEdit", "cmdAdd", "cmdDelete", "cmdRefresh", "cmdClose"})
        Button(name)->setVisible(browsing);
    recipientTable_->setEnabled(!browsing);
    resetMessageStatus_->setEnabled(!browsing);
    // Edit and Add call this with false: a marked type keeps the check box disabled, any other
    // enables it, and the Stock controls follow the type as in ApplyTankType.
    const bool marked = IsMarkedTankType(Field(kTankType)->text().toStdString());
    Field(kStock)->setEnabled(!marked);
    editStock_->setVisible(!marked);
    editStock_->setEnabled(!marked);
    numericUpdate_->setEnabled(marked ? browsing : !browsing);
    for (const char* name : {"cmdUpdate", "cmdCancel"}) Button(name)->setVisible(!browsing);
    for (const char* name : {"cmdFirst", "cmdPrevious", "cmdNext", "cmdLast"})
        Button(name)->setEnabled(browsing);
}

void CManageFluids::SetButtons(bool browsing) {
    for (const char* name : {"cmdEdit", "cmdAdd", "cmdDelete", "cmdRefresh", "cmdClose"})
        Button(name)->setVisible(browsing);
    // After Update or Cancel (true): Edit Stock is hidden, navigation is enabled, and the Stock
    // box is enabled though LockTankBoxes keeps it read-only.
    editStock_->setVisible(!browsing);
    editStock_->setEnabled(!browsing);
    Field(kStock)->setEnabled(browsing);
    for (const char* name : {"cmdUpdate", "cmdCancel"}) Button(name)->setVisible(!browsing);
    for (const char* name : {"cmdFirst", "cmdPrevious", "cmdNext", "cmdLast"})
        Button(name)->setEnabled(browsing);
    recipientTable_->setEnabled(!browsing);
    resetMessageStatus_->setEnabled(!browsing);
    numericUpdate_->setEnabled(!browsing);
}

void CManageFluids::LockTankBoxes(bool locked, bool withStock) {
    for (int index : kEditBoxes) Field(index)->setReadOnly(locked);
    // Locking always covers Stock; unlocking frees it only with withStock, so under Edit Stock
    // changes only through the stock window, while under Add it can be typed.
    if (locked || withStock) Field(kStock)->setReadOnly(locked);
    supplier_->setEnabled(!locked);
}

void CManageFluids::ShowTankTypeHelp() {
    platform::MessageBox(TankTypeHelpText(Context()), GetLanguageText(Context(), 6330),
                         platform::MB_OK);
}

bool CManageFluids::eventFilter(QObject* watched, QEvent* event) {
    if (watched == typeCaption_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        ShowTankTypeHelp();
        return true;
    }
    return CRecordForm::eventFilter(watched, event);
}

// -- the commands

void CManageFluids::OnEdit() {
    Run(CFormCommand::Edit, {}, [this] {
        SetStatus("Edit record");
        // Edit needs a current record; the bookmark lets Cancel come back to it.
        if (Primary().CurrentIndex() < 0) throw CDataError::NoCurrentRecord();
        SaveBookmark();
        SetFlags(true, false);
        LockTankBoxes(false, false);
        EnterEditButtons(false);
    });
}

void CManageFluids::OnAdd() {
    Run(CFormCommand::Add, {}, [this] {
        SetStatus("Add record");
        SaveBookmark();
        // The bookmark is saved before AddNew, so Cancel returns to the record shown before the
        // add.
        Primary().AddNew();
        SetFlags(false, true);
        LockTankBoxes(false, true);
        EnterEditButtons(false);
    });
}

bool CManageFluids::WriteTankAndHistory() {
    const double removed = NumberInText(Field(kVolumeRemoved)->text().toStdString());
    const double added = NumberInText(Field(kVolumeAdded)->text().toStdString());
    CRecordset::CAlsoInTransaction history;
    bool historyFailed = false;
    // No change means no history row: history stays unset and Update writes only the tank.
    if (removed != 0 || added != 0) {
        const std::string tankNo = Field(kTankNo)->text().toStdString();
        const double stockAfter = NumberInText(Field(kStock)->text().toStdString());
        // historyFailed is captured by reference, which holds because history only runs inside the
        // Update call below; the other values are copied now, so the stock written is the box's
        // value at this point.
        history = [&historyFailed, tankNo, removed, added,
                   stockAfter](platform::odbc::Connection& connection) {
            // The row's Date is the local clock as text in yyyy-MM-dd HH:mm:ss form.
            const std::string now =
                QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss").toStdString();
            try {
                connection.Execute(
                    "INSERT INTO TankFillingHistory (TankNo, Date, VolumeRemoved, VolumeAdded, "
                    "StockAfterUpdate) VALUES (?, ?, ?, ?, ?)",
                    {tankNo, now, removed, added, stockAfter});
            } catch (const platform::odbc::DbError&) {
                historyFailed = true;
                // Rethrown so Update sees the failure; the flag tells it apart from a tank failure
                // when the CDataError reaches the catch below.
                throw;
            }
        };
    }
    try {
        Primary().Update(history);
    } catch (const CDataError&) {
        // Any failure other than the history insert goes on to Run unchanged.
        if (!historyFailed) throw;
        // Neither the tank nor its history row is stored; the change stays pending.
        platform::MessageBox("Update did not suceed.", kProgramTitle, platform::MB_OK);
        return false;
    }
    return true;
}

void CManageFluids::OnUpdate() {
    Run(CFormCommand::Update, {}, [this] {
        SetStatus("Add record");
        if (Primary().CurrentIndex() < 0) throw CDataError::NoCurrentRecord();
        SubmitFields();
        if (!WriteTankAndHistory()) return;  // the form stays editing
        // Cleared only after a successful write, so a failed one keeps the change for the next
        // try.
        Field(kVolumeRemoved)->setText("0");
        Field(kVolumeAdded)->setText("0");
        // A new tank is then shown by moving to the last record.
        if (AddNewFlag()) Primary().MoveLast();
        SetFlags(false, false);
        LockTankBoxes(true, true);
        SetButtons(true);
        SetDataChanged(false);
        SetStatus("Done");
        Button("cmdRefresh")->setFocus();
        // The stock window closes once its change is stored.
        CloseStockWindow();
        // Last, so that a volume box that holds no number is reported with the tank stored.
        ShowScaledValues();
    });
}

void CManageFluids::OnCancel() {
    // Each step is a lambda of its own for RunEachStep, in this order: buttons and locks, then the
    // recordset's CancelUpdate, the boxes' revert and the move back, and the scaled values last.
    RunEachStep({
        [this] { SetStatus("Cancel changes"); },
        [this] { SetButtons(true); },
        [this] { SetFlags(false, false); },
        [this] { LockTankBoxes(true, true); },
        [this] { Primary().CancelUpdate(); },
        [this] { RevertFields(); },
        [this] { MoveToSavedBookmarkOrFirst(); },
        [this] {
            // The pending stock change is dropped with the edit.
            Field(kVolumeRemoved)->setText("0");
            Field(kVolumeAdded)->setText("0");
        },
        [this] { SetDataChanged(false); },
        [this] { Button("cmdClose")->setFocus(); },
        [this] { CloseStockWindow(); },
        // The scaled values of what the boxes show again.
        [this] { ShowScaledValues(); },
    });
}

void CManageFluids::OnEditStock() {
    Run(CFormCommand::Other, "On edit stock", [this] {
        // An open stock window is brought to the front instead of a second one opening.
        if (stockWindow_ && stockWindow_->isVisible()) {
            stockWindow_->raise();
            stockWindow_->activateWindow();
            return;
        }
        // The window needs Max and Stock as numbers; it does not open otherwise.
        stockWindow_ = CFrmEditStockVolume::Open(Context(), *this, this);
        // The tank type cannot change while the window is open.
        Field(kTankType)->setReadOnly(true);
        // Listed with the host so it is arranged and closed with the main window.
        Track(stockWindow_);
    });
}

void CManageFluids::OnRecipientTable() {
    Run(CFormCommand::Other, "On recipient form open", [this] {
        // This form hides with its edit pending; the recipient form shows it again.
        hide();
        std::unique_ptr<CManageTankMessageRecipient> form;
        try {
            // The form is held in a unique_ptr until it proves loaded; an unloaded one is deleted
            // on return.
            form = std::make_unique<CManageTankMessageRecipient>(Context(), *this, this);
        } catch (...) {
            show();
            throw;
        }
        if (!form->IsLoaded()) {
            show();
            return;
        }
        // Only a loaded form is released to Qt ownership, with this form as its parent.
        recipientForm_ = form.release();
        Track(recipientForm_);
        recipientForm_->show();
    });
}

void CManageFluids::OnResetMessageStatus() {
    Run(CFormCommand::Other, "On reset message status", [this] {
        SetStatus("Reset message status");
        // Stored empty by the next Update; Cancel drops it.
        if (AskDeleteVerify() == CFrmDeleteVerify::kConfirmed) Field(kMessageFlag)->clear();
    });
}

void CManageFluids::CloseStockWindow() {
    // A stock change belongs to the edit it was made in.
    if (stockWindow_) stockWindow_->close();
}

void CManageFluids::Track(QWidget* window) {
    // Listed only when the parent is the IManagerWindows host, with the default Deletes closing;
    // otherwise the window is not listed.
    if (auto* host = dynamic_cast<IManagerWindows*>(parentWidget())) host->Track(window);
}

void CManageFluids::closeEvent(QCloseEvent* event) {
    // Set before the base close, so from then on ShowAgain does nothing.
    closing_ = true;
    CRecordForm::closeEvent(event);
}

// -- what the stock window and the recipient form use

std::string CManageFluids::MaxText() const {
    // The raw box text; the stock window reads it as a number itself.
    return Field(kMax)->text().toStdString();
}

std::string CManageFluids::StockText() const {
    return Field(kStock)->text().toStdString();
}

std::string CManageFluids::DispenseUnitText() const {
    return Field(kDispenseUnit)->text().toStdString();
}

std::string CManageFluids::TankNoText() const {
    return Field(kTankNo)->text().toStdString();
}

void CManageFluids::SetStockText(const std::string& text) {
    // While editing, this fires OnTankFieldChanged for Stock and updates its scaled label.
    Field(kStock)->setText(QString::fromStdString(text));
}

void CManageFluids::SetStockChange(const std::string& removed, const std::string& added) {
    Field(kVolumeRemoved)->setText(QString::fromStdString(removed));
    Field(kVolumeAdded)->setText(QString::fromStdString(added));
}

void CManageFluids::FocusStock() {
    Field(kStock)->setFocus();
}

void CManageFluids::UnlockTankType() {
    // Undoes the read-only lock that OnEditStock puts on the type box.
    Field(kTankType)->setReadOnly(false);
}

void CManageFluids::HideEditStock() {
    // Edit Stock stays hidden after an OK until the buttons are set again.
    editStock_->hide();
}

QWidget* CManageFluids::WindowInFront() const {
    // A hidden or unset recipient form counts as no window in front.
    return recipientForm_ && recipientForm_->isVisible() ? recipientForm_.data() : nullptr;
}

void CManageFluids::ShowAgain() {
    // The recipient form calls this to bring the hidden form back; a form that is closing stays
    // closed.
    if (closing_) return;
    show();
    raise();
    activateWindow();
}

}  // namespace manager
