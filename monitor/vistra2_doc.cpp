#include "monitor/vistra2_doc.h"

#include <algorithm>

#include "monitor/doc_view.h"
#include "monitor/go_ocx.h"
#include "monitor/monitor_app.h"

namespace monitor {

CVistra2Doc::CVistra2Doc(MonitorApp& app) : app_(app) {}

CVistra2Doc::~CVistra2Doc() {
    selection_.clear();
    items_.clear();
}

bool CVistra2Doc::EditMode() const {
    return app_.EditMode();
}

void CVistra2Doc::AddView(CDocView* view) {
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
    return items_.back().get();
}

void CVistra2Doc::DeleteItem(CGoOcx* item) {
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
    emit snapToGridChanged(grid_ > 1);
}

void CVistra2Doc::SetLayoutSize(int width, int height) {
    width_ = width;
    height_ = height;
}

void CVistra2Doc::SetModifiedFlag(bool modified) {
    if (modified_ == modified) return;
    modified_ = modified;
    emit modifiedChanged(modified_);
}

}  // namespace monitor
