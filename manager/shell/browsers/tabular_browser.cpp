/*
 * Builds each tabular browser from one entry of a static member table: window name, text ids,
 * query and column list. The constructor puts a caption label over a read-only row-select grid,
 * adds Refresh and Close to the base form's bottom strip, and loads the query through CRecordForm.
 * OnModelCreated, the base form's hook, attaches the grid to the model. OnRefresh requeries inside
 * the form's Run and closes the recordset when that fails.
 */
#include "manager/shell/browsers/tabular_browser.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>

#include "manager/shell/data/data_error.h"
#include "manager/shell/form_support.h"

namespace manager {
namespace {

// Shorthand for two-decimal display in the column lists below.
constexpr CDisplayFormat k2 = CDisplayFormat::Decimals2;

// Each member lists its grid columns by field name in display order, which can differ from the
// query's order; for users, Rights comes before EmployeNumberUlx. The numbers are text ids for the
// title, the grid caption and the column headers.
std::vector<CBrowserMember> BuildMembers() {
    return {
        {"ViewTransactionsTab",
         "mnuViewTransactionsTab",
         1221,
         "Transaction table by transaction number",
         1222,
         // The { oj ... } escape of the system's query is the plain outer join here.
         "SELECT FluidTransactions.TransactionNo, FluidTransactions.Date, FluidTransactions.JobNo, "
         "FluidTransactions.LineNo, FluidTransactions.FluidName, "
         "FluidTransactions.FluidArtikelNumber, FluidTransactions.[Disp Volume], "
         "FluidTransactions.ReelNo, FluidTransactions.SphereNo, FluidTransactions.StopCode, "
         "FluidTransactions.UserName, FluidTransactions.Extra, Fluid.DispenseUnit FROM "
         "FluidTransactions LEFT OUTER JOIN Fluid ON FluidTransactions.FluidNo = Fluid.TankNo "
         "ORDER BY FluidTransactions.TransactionNo DESC",
         {{"TransactionNo", 3830},
          {"Date", 2020},
          {"JobNo", 2010},
          {"LineNo", 2303},
          {"FluidName", 2030},
          {"FluidArtikelNumber", 2040},
          {"Disp Volume", 4004, k2},
          {"DispenseUnit", 2229},
          {"ReelNo", 2355},
          {"SphereNo", 2061},
          {"StopCode", 2060},
          {"UserName", 2100},
          {"Extra", 2130}}},
        {"ViewUsersTab",
         "mnuViewUsersTab",
         1231,
         "User table",
         1232,
         "SELECT User.Name,User.EmployeNumber,User.EmployeNumberUlx,User.Rights FROM User ORDER "
         "by User.Name",
         {{"Name", 1102}, {"EmployeNumber", 2402}, {"Rights", 2403}, {"EmployeNumberUlx", 2404}}},
        {"ViewTankHistoryByTankTab",
         "mnuViewTankHistoryByTankTab",
         1240,
         "Tank filling history",
         1246,
         "select TankNo, Date, VolumeAdded, VolumeRemoved, StockAfterUpdate from "
         "TankFillingHistory Order by Date DESC",
         {{"TankNo", 1241},
          {"Date", 1242},
          {"VolumeAdded", 1243, k2},
          {"VolumeRemoved", 1244, k2},
          {"StockAfterUpdate", 1245, k2}}},
        {"ViewTankMessageHistoryByTankTab",
         "mnuViewTankMessageHistoryTab",
         1250,
         "Tank message history",
         1251,
         "SELECT MessageNo, TankNo, NotificationMethod, Address, SentTime, MessageCause, Status "
         "FROM MessageHistory ORDER BY MessageNo DESC",
         {{"MessageNo", 1253},
          {"TankNo", 1241},
          {"SentTime", 1242},
          {"MessageCause", 1257},
          {"NotificationMethod", 1254},
          {"Address", 1255},
          {"Status", 1256}}},
        {"ViewHarbexTransactionsTab",
         "mnuViewHarbexTransTab",
         1261,
         "Harbex Transaction table by transaction number",
         1262,
         "SELECT Harbex.TransactionNo, Harbex.[Original TransactionNo]AS QATransaction, "
         "Harbex.Address FROM Harbex ORDER BY Harbex.TransactionNo DESC",
         {{"TransactionNo", 1263}, {"QATransaction", 1264}, {"Address", 1265}}},
    };
}

}  // namespace

// The table is built on the first call and kept for the program's life, so the references handed
// to browsers and menu openers stay valid.
const std::vector<CBrowserMember>& BrowserMembers() {
    static const std::vector<CBrowserMember> members = BuildMembers();
    return members;
}

CTabularBrowser::CTabularBrowser(CManagerContext& context, const CBrowserMember& member,
                                 QWidget* parent)
    : CRecordForm(context, Mode::Browser, parent) {
    setObjectName(member.windowName);
    setWindowTitle(member.designTitle);
    WithTextId(this, member.titleId);

    // The grid's caption is the grid's own (translated into its window title); a label
    // above the grid shows it.
    gridCaption_ = new QLabel(this);
    gridCaption_->setObjectName("lblGridCaption");
    grid_ = new QTableView(this);
    grid_->setObjectName("grdDataGrid");
    WithTextId(grid_, member.gridCaptionId);
    connect(grid_, &QWidget::windowTitleChanged, gridCaption_, &QLabel::setText);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Row height is the font's line height plus 6 pixels, so a 14-pixel font gives 20-pixel rows.
    grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 6);
    // Column widths from the first rows only: a long table is never measured whole.
    grid_->horizontalHeader()->setResizeContentsPrecision(50);
    FieldArea()->addWidget(gridCaption_);
    FieldArea()->addWidget(grid_, 1);

    // Refresh and Close stand in the strip along the bottom with the moves.
    auto* strip = findChild<QWidget*>("picStatBox");
    // The base form must have built picStatBox with a QHBoxLayout; the static_cast does not check
    // this.
    auto* stripLayout = static_cast<QHBoxLayout*>(strip->layout());
    // Indices 0 and 1 put Refresh, then Close, ahead of whatever the strip already holds.
    stripLayout->insertWidget(0, Button("cmdRefresh"));
    stripLayout->insertWidget(1, Button("cmdClose"));

    std::vector<CModelColumn> columns;
    // Each column is bound by field name, with its header text id and display format; AsStored is
    // the default format.
    for (const CBrowserColumn& column : member.columns)
        columns.push_back(
            CModelColumn::Of(column.field).Header(column.captionId).Format(column.format));
    // The size is given in twips, 11000 by 6000, and converted for this widget.
    resize(TwipsToPixels(11000, this), TwipsToPixels(6000, this));
    // Column widths are fitted only when Load reports success.
    if (Load(CRecordsetSource::Query(member.query), std::move(columns)))
        grid_->resizeColumnsToContents();
}

// The grid shows the form's model, and its current row is bound to the model's.
void CTabularBrowser::OnModelCreated() {
    grid_->setModel(&Model());
    BindCurrentRow(*grid_, Model());
}

void CTabularBrowser::OnRefresh() {
    // Run wraps the step as an Other command named On refresh, and the rethrown CDataError goes on
    // to it.
    Run(CFormCommand::Other, "On refresh", [this] {
        try {
            Primary().Requery();  // the first row is current
        } catch (const CDataError&) {
            // The grid shows no rows until a Refresh succeeds.
            Primary().Close();
            throw;
        }
        // Widths are fitted again, to the new rows, only after a requery succeeds.
        grid_->resizeColumnsToContents();
    });
}

}  // namespace manager
