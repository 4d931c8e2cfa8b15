/*
 * Shows the engine's module table as a sortable list that a one-second timer refreshes. Each
 * refresh copies the rows while holding the table lock, then updates the widget after the lock is
 * released, matching items by the address in column 0. Rescan replaces the list with a "Wait..."
 * row and either calls the status engine's rescan or clears the table; the next refresh rebuilds
 * the rows. Only the height of the dialog can change, and resizeEvent places the list and buttons
 * at fixed pixel positions.
 */
#include "engine/ui/pnp_dlg.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>

#include "engine/server/module_table.h"
#include "engine/ui/module_list_format.h"
#include "platform/time/clock.h"

namespace engine {
namespace {

constexpr int kInset = 5;
constexpr int kListRight = 540;
constexpr int kWidth = 650;
constexpr int kMinHeight = 250;
constexpr int kRefreshMs = 1000;

struct Column {
    const char* name;
    int width;
};
// Header text and pixel width of each column, in ModuleListRow order; the array bound ties the
// count to kModuleListColumns.
constexpr Column kColumns[kModuleListColumns] = {{"Address", 55}, {"Type", 65},       {"Version", 100},
                                                 {"Flags", 50},   {"Uptime", 80},     {"BootReason", 80},
                                                 {"LastUpdate", 40}, {"NoUpdates", 40}};

}  // namespace

CPnpDlg::CPnpDlg(CModuleTable& table, std::function<void()> forgetAllModules, const std::string& caption,
                 QWidget* parent)
    : QDialog(parent), table_(table), forgetAllModules_(std::move(forgetAllModules)) {
    setWindowTitle(QString::fromStdString(caption + " -> PNP List"));
    list_ = new QTreeWidget(this);
    list_->setRootIsDecorated(false);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setColumnCount(static_cast<int>(kModuleListColumns));
    QStringList headers;
    for (const Column& column : kColumns) headers << column.name;
    list_->setHeaderLabels(headers);
    for (int i = 0; i < static_cast<int>(kModuleListColumns); ++i) list_->setColumnWidth(i, kColumns[i].width);
    list_->setSortingEnabled(true);
    // Rows start sorted by address, ascending.
    list_->sortByColumn(0, Qt::AscendingOrder);

    close_ = new QPushButton(QStringLiteral("Close"), this);
    close_->setDefault(true);
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
    rescan_ = new QPushButton(QStringLiteral("Rescan"), this);
    connect(rescan_, &QPushButton::clicked, this, [this] { ForgetAllModules(); });

    // Only the height can change.
    const QScreen* screen = QGuiApplication::primaryScreen();
    // The height limit is 90% of the primary screen's available height, or 2000 without a screen;
    // std::max below keeps it at least kMinHeight.
    const int maxHeight = screen ? screen->availableGeometry().height() * 9 / 10 : 2000;
    setMinimumSize(kWidth, kMinHeight);
    setMaximumSize(kWidth, std::max(kMinHeight, maxHeight));
    resize(kWidth, 360);

    // Filled once before the timer starts, so the list is not empty for the first second.
    FillModuleList();
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] { FillModuleList(); });
    timer_->start(kRefreshMs);
}

void CPnpDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The list keeps a fixed 535-pixel width while its height follows the dialog; the buttons fill
    // the space from x = 550 to 10 pixels before the right edge.
    list_->setGeometry(kInset, kInset, kListRight - kInset, std::max(0, height() - 2 * kInset));
    const int buttonLeft = kListRight + 10;
    close_->setGeometry(buttonLeft, 15, width() - buttonLeft - 10, 24);
    rescan_->setGeometry(buttonLeft, 45, width() - buttonLeft - 10, 24);
}

void CPnpDlg::FillModuleList() {
    const int64_t now = platform::NowMs();
    std::vector<ModuleListRow> rows;
    {
        // The lock covers only the sort and the copy. Sorting first makes the rows arrive in the
        // table's order.
        CModuleTable::Lock lock = table_.Acquire();
        table_.Sort();
        table_.ForEach([&](const CModuleRecord& record) { rows.push_back(ModuleListRowOf(record, now)); });
    }
    // A row whose module has gone: the list is built again.
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        const std::string address = list_->topLevelItem(i)->text(0).toStdString();
        if (std::none_of(rows.begin(), rows.end(), [&](const ModuleListRow& row) { return row[0] == address; })) {
            list_->clear();
            break;
        }
    }
    // Sorting is off while texts change, so items do not move under the index-based search below.
    // Turning it back on re-sorts by the current sort column.
    list_->setSortingEnabled(false);
    for (const ModuleListRow& row : rows) {
        const QString address = QString::fromStdString(row[0]);
        QTreeWidgetItem* item = nullptr;
        // This is a linear search per row, so one refresh costs rows times items comparisons.
        for (int i = 0; i < list_->topLevelItemCount() && !item; ++i) {
            if (list_->topLevelItem(i)->text(0) == address) item = list_->topLevelItem(i);
        }
        if (!item) {
            item = new QTreeWidgetItem(list_);
            item->setText(0, address);
        }
        for (size_t column = 1; column < kModuleListColumns; ++column) {
            item->setText(static_cast<int>(column), QString::fromStdString(row[column]));
        }
    }
    list_->setSortingEnabled(true);
}

void CPnpDlg::ForgetAllModules() {
    // The "Wait..." placeholder stays until a refresh finds that its text matches no address and
    // clears the list.
    list_->clear();
    auto* wait = new QTreeWidgetItem(list_);
    wait->setText(0, QStringLiteral("Wait..."));
    if (forgetAllModules_) {
        forgetAllModules_();
    } else {
        table_.Clear();
    }
}

}  // namespace engine
