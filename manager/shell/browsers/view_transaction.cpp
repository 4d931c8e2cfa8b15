/*
 * Shows one transaction at a time in two columns of sixteen labelled boxes, each bound to a field
 * of the transaction query, with the dispense unit beside both volume boxes. The constructor
 * builds the boxes and the model columns in the same loop, so box i and model column i both come
 * from kBoxes[i]; the unit column is added last. Load then reads the query through CRecordForm in
 * browser mode.
 */
#include "manager/shell/browsers/view_transaction.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include "manager/shell/form_support.h"

namespace manager {
namespace {

// The { oj ... } escape of the system's query is the plain outer join here.
constexpr const char* kQuery =
    "SELECT [FluidTransactions].[TransactionNo], [FluidTransactions].[Date], "
    "[FluidTransactions].[UserID], [FluidTransactions].[UserName], [FluidTransactions].[JobNo], "
    "[FluidTransactions].[LineNo],[FluidTransactions].[ReelNo], [FluidTransactions].[SphereNo], "
    "[FluidTransactions].[FluidNo], [FluidTransactions].[FluidName], "
    "[FluidTransactions].[FluidArtikelNumber], [FluidTransactions].[Req Volume], "
    "[FluidTransactions].[Disp Volume], [FluidTransactions].[StopCode], "
    "[FluidTransactions].[Preselect], [FluidTransactions].[Afterrun], [FluidTransactions].[Extra] "
    ",[Fluid].[DispenseUnit] FROM FluidTransactions LEFT OUTER JOIN Fluid ON "
    "FluidTransactions.FluidNo = Fluid.TankNo ORDER BY [FluidTransactions].[TransactionNo] DESC";

// One box's query column, caption text id, design caption and display format.
struct BoxSpec {
    const char* column;
    int16_t captionId;
    const char* caption;
    CDisplayFormat format;
    const char* widest;  // the widest value of a fixed form; nullptr for free text
};

// The modules store volumes as six digits and two decimals.
constexpr const char* kVolume = "999999,99";

// In the order of the boxes' indices.
constexpr BoxSpec kBoxes[] = {
    {"JobNo", 2010, "Job number:", CDisplayFormat::AsStored, nullptr},
    {"Date", 2020, "Date:", CDisplayFormat::AsStored, "2026-12-31 23:59:59"},
    {"FluidName", 2205, "Fluid name:", CDisplayFormat::AsStored, nullptr},
    {"FluidArtikelNumber", 2040, "Fluid part number:", CDisplayFormat::AsStored, nullptr},
    {"Disp Volume", 2050, "Filled volume:", CDisplayFormat::Decimals2, kVolume},
    {"StopCode", 2060, "Stop code:", CDisplayFormat::AsStored, "5"},
    {"Req Volume", 2070, "Ordered volume:", CDisplayFormat::Decimals2, kVolume},
    {"ReelNo", 2080, "Reel number:", CDisplayFormat::AsStored, nullptr},
    {"TransactionNo", 2090, "Transaction no:", CDisplayFormat::AsStored, "9999999999"},
    {"UserName", 2100, "Filled by:", CDisplayFormat::AsStored, nullptr},
    {"UserID", 2110, "UserID:", CDisplayFormat::AsStored, nullptr},
    {"FluidNo", 2120, "Fluid number:", CDisplayFormat::AsStored, nullptr},
    {"Extra", 2130, "Extra:", CDisplayFormat::GroupedWhole, nullptr},
    {"Afterrun", 2065, "After run:", CDisplayFormat::AsStored, nullptr},
    {"SphereNo", 2902, "SphereNo:", CDisplayFormat::AsStored, nullptr},
    {"LineNo", 2303, "LineNo:", CDisplayFormat::AsStored, nullptr},
};
// Sixteen entries: indices 0 to 7 fill the left column and 8 to 15 the right.
constexpr int kBoxCount = static_cast<int>(std::size(kBoxes));
// The index of StopCode in kBoxes; it must move with that entry.
constexpr int kStopCodeBox = 5;
// The unit labels 14 and 15 stand beside the filled and the ordered volume.
constexpr std::pair<int, const char*> kUnitLabels[] = {{4, "lblLabels14"}, {6, "lblLabels15"}};

}  // namespace

CViewTransaction::CViewTransaction(CManagerContext& context, QWidget* parent)
    : CRecordForm(context, Mode::Browser, parent) {
    setObjectName("ViewTransaction");
    setWindowTitle("Transaction record");
    WithTextId(this, 1211);

    auto* grid = new QGridLayout;
    FieldArea()->addLayout(grid);
    std::vector<CModelColumn> columns;
    // Two columns of eight boxes.
    for (int i = 0; i < kBoxCount; ++i) {
        const BoxSpec& spec = kBoxes[i];
        auto* caption = WithTextId(new QLabel(spec.caption, this), spec.captionId);
        // Object names carry the box index, so txtFields5 is the stop code box.
        caption->setObjectName(QString("lblFieldLabel%1").arg(i));
        auto* box = new QLineEdit(this);
        box->setObjectName(QString("txtFields%1").arg(i));
        caption->setBuddy(box);
        // The grid columns run caption, box, gap. For example, i = 11 gives row 3, the caption in
        // column 3 and the box in column 4; column 2 is left for the unit labels.
        const int row = i % 8;
        const int column = (i / 8) * 3;
        grid->addWidget(caption, row, column);
        grid->addWidget(box, row, column + 1);
        // Fixed-form boxes pass their widest sample to BindField, and free-text boxes pass an
        // empty list.
        BindField(box, spec.column, spec.widest ? QStringList{spec.widest} : QStringList{});
        boxes_.push_back(box);
        columns.push_back(CModelColumn::Of(spec.column).Format(spec.format));
        if (i == kStopCodeBox) {
            // Not a text id: the codes are the same in every language.
            caption->setToolTip(
                "0=Stop, 1=Manual, 2=Time-out, 3=Short, 4=InpB, 5=ReqVol less than overrun");
        }
    }
    // box % 8 puts each unit on the row of its volume box, rows 4 and 6 of the left column, in
    // grid column 2.
    for (const auto& [box, name] : kUnitLabels) {
        auto* unit = new QLabel(this);
        unit->setObjectName(name);
        grid->addWidget(unit, box % 8, 2);
        BindField(unit, "DispenseUnit");
    }
    // DispenseUnit goes after the sixteen box columns, so their indices stay 0 to 15.
    columns.push_back(CModelColumn::Of("DispenseUnit"));
    // Only the two box columns stretch, so captions and units keep their natural width.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(4, 1);
    // The stretch keeps the grid at the top of the field area.
    FieldArea()->addStretch();

    Load(CRecordsetSource::Query(kQuery), std::move(columns));
}

// Indexes as kBoxes does. boxes_.at throws std::out_of_range for anything outside 0 to 15.
QLineEdit* CViewTransaction::Field(int index) const {
    return boxes_.at(static_cast<size_t>(index));
}

}  // namespace manager
