/*
 * Holds a layout: the owned items, a non-owning selection, the view list, the size, grid and
 * background, and the change and path signals. Views are told of changes through UpdateAllViews,
 * which skips the sender and works on a copy of the list. OnNewDocument resets every setting. It
 * first tells the views HINT_NEW, then deletes the items and, in plug-and-play or warning mode,
 * adds one item per scan record. LayOutRecords places each record through CAutoLayout. A record is
 * placed only after the views have added its item, so the measured size is known.
 */
#include "monitor/vistra2_doc.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "brand/brand.h"
#include "controls/framework/hosted_control.h"
#include "monitor/auto_layout.h"
#include "monitor/doc_view.h"
#include "monitor/go_ocx.h"
#include "monitor/monitor_app.h"
#include "platform/log/log_hook.h"

namespace monitor {
namespace {

constexpr int kNewLayoutSize = 400;
// The grid of a new layout in edit mode; outside it the grid is 1, meaning no snapping.
constexpr uint32_t kEditGrid = 5;

}  // namespace

CVistra2Doc::CVistra2Doc(MonitorApp& app) : app_(app) {}

CVistra2Doc::~CVistra2Doc() {
    // The selection's pointers are dropped before the items they point at are destroyed.
    selection_.clear();
    items_.clear();
}

bool CVistra2Doc::EditMode() const {
    return app_.EditMode();
}

void CVistra2Doc::AddView(CDocView* view) {
    // A view added twice is kept once, so it gets each hint once.
    if (std::find(views_.begin(), views_.end(), view) == views_.end()) views_.push_back(view);
}

void CVistra2Doc::RemoveView(CDocView* view) {
    views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
}

void CVistra2Doc::UpdateAllViews(CDocView* sender, int hint, CGoOcx* item) {
    // A copy: a view may come or go while it handles the hint.
    const std::vector<CDocView*> views = views_;
    for (CDocView* view : views)
        if (view != sender) view->OnUpdate(sender, hint, item);
}

CGoOcx* CVistra2Doc::AppendItem(std::unique_ptr<CGoOcx> item) {
    items_.push_back(std::move(item));
    // The returned pointer stays valid until the item is deleted; the document keeps ownership.
    return items_.back().get();
}

void CVistra2Doc::DeleteItem(CGoOcx* item) {
    // The item leaves the selection first, so no selection entry outlives its item.
    selection_.erase(std::remove(selection_.begin(), selection_.end(), item), selection_.end());
    items_.erase(
        std::remove_if(items_.begin(), items_.end(),
                       [&](const std::unique_ptr<CGoOcx>& own) { return own.get() == item; }),
        items_.end());
}

void CVistra2Doc::DeleteAllItems() {
    selection_.clear();
    items_.clear();
}

bool CVistra2Doc::IsSelected(const CGoOcx* item) const {
    return std::find(selection_.begin(), selection_.end(), item) != selection_.end();
}

void CVistra2Doc::SetGrid(uint32_t grid) {
    grid_ = grid;
    // The signal goes out on every call, even when the grid is unchanged.
    emit snapToGridChanged(grid_ > 1);
}

void CVistra2Doc::SetLayoutSize(int width, int height) {
    width_ = width;
    height_ = height;
}

void CVistra2Doc::SetModifiedFlag(bool modified) {
    // Only a real change emits modifiedChanged.
    if (modified_ == modified) return;
    modified_ = modified;
    emit modifiedChanged(modified_);
}

void CVistra2Doc::SetPathName(const std::string& path) {
    pathName_ = path;
    emit pathChanged(QString::fromStdString(path));
}

void CVistra2Doc::SetMainWindowPosition(std::function<std::optional<QPoint>()> position) {
    mainWindowPosition_ = std::move(position);
}

void CVistra2Doc::SetScreenWidth(std::function<int()> width) {
    screenWidth_ = std::move(width);
}

int PrimaryScreenWidth() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen, 1024 is used.
    return screen ? screen->geometry().width() : 1024;
}

int CVistra2Doc::ScreenWidth() const {
    return screenWidth_ ? screenWidth_() : PrimaryScreenWidth();
}

bool CVistra2Doc::OnNewDocument() {
    // The controls read their settings from the current folder, so this comes before any item is
    // made.
    app_.MakeProgramFolderCurrent();
    SetPathName("");
    background_ = std::make_unique<CDib>();
    BrandGetDefaultVistraBackground(background_.get());
    width_ = height_ = kNewLayoutSize;
    backgroundMode_ = BACKGROUND_TILE;
    insertPoint_ = QPoint(5, 5);
    // The views drop their rows and windows while the items they point at still exist.
    UpdateAllViews(nullptr, HINT_NEW);
    if (!items_.empty()) SetModifiedFlag(true);
    DeleteAllItems();
    // Set directly so LayOutRecords sees the right grid; SetGrid below then sends the check state.
    grid_ = EditMode() ? kEditGrid : 1;
    if (app_.PnpMode() || app_.WarningMode()) LayOutRecords();
    SetGrid(grid_);
    UpdateAllViews(nullptr, HINT_FIT);
    // A new layout, including one laid out from the scan, starts unmodified.
    SetModifiedFlag(false);
    return true;
}

void CVistra2Doc::LayOutRecords() {
    CAutoLayout layout(ScreenWidth());
    for (const LayoutRecord& record : app_.LayoutRecords()) {
        const uint32_t address = RecordAddress(record);
        const QPoint at = layout.Next(address);
        CGoOcx* item =
            AppendItem(std::make_unique<CGoOcx>(record.module, record.caption, record.clsid, at.x(),
                                                at.y(), address, RecordPoint(record), ""));
        // The hint goes out before the measurement, so a view that gives the item a parent widget
        // has done so when its geometry is read.
        UpdateAllViews(nullptr, HINT_ADD_ITEM, item);
        // An item with no hosted control counts as 0 wide.
        const int width = item->Hosted() ? item->Hosted()->Size().width() : 0;
        // Measured on the view: an item without a window has no height there.
        const int bottom = item->parentWidget() ? item->geometry().bottom() + 1 : item->Y();
        // The placed extent lets the layout put the next record below or beside this one.
        layout.Placed(address, width, bottom);
    }
}

}  // namespace monitor
