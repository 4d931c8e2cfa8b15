// The document's editing commands: the background picture and its placement,
// the grid, aligning the selection, adding the Module Selector's pick, and
// the keys of the views.
#include <QFileDialog>
#include <exception>

#include "monitor/background_props_dlg.h"
#include "monitor/doc_view.h"
#include "monitor/go_ocx.h"
#include "monitor/graph_object.h"
#include "monitor/module_selector_bar.h"
#include "monitor/monitor_app.h"
#include "monitor/vistra2_doc.h"
#include "monitor/window_bounds.h"
#include "platform/archive/archive.h"
#include "platform/ui/message_box.h"
#include "support/log_writer.h"

namespace monitor {
namespace {

// The horizontal distance between successive inserted modules.
constexpr int kInsertStep = 60;

}  // namespace

bool CVistra2Doc::ReadBackgroundImage(const std::string& path) {
    // A fresh picture, taken only when it could be read: a failed read must
    // not leave the layout without a background (which no save could store).
    auto picture = std::make_unique<CDib>();
    // A CDibUserException is only logged, while an ArchiveError also shows a message box; either
    // way background_ keeps the old picture.
    try {
        picture->ReadFromFile(path);
    } catch (const CDibUserException& e) {
        support::LogPrintf('*', "Vistra2: f[%s] t[Background not read] e[%s]", path.c_str(),
                           e.what());
        return false;
    } catch (const platform::ArchiveError& e) {
        support::LogPrintf('*', "Vistra2: f[%s] t[Background not read] e[%s]", path.c_str(),
                           e.what());
        platform::MessageBox("The file " + path + " could not be opened.", kDocumentTitle,
                             platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return false;
    }
    background_ = std::move(picture);
    // A successful read redraws the views but does not set the modified flag.
    UpdateAllViews(nullptr, HINT_REDRAW);
    return true;
}

void CVistra2Doc::OnSelectBackgroundImage(QWidget* parent) {
    QFileDialog dialog(parent, "Select Bitmap File", QString::fromStdString(app_.ProgramFolder()),
                       "Bitmap Files (*.bmp)");
    dialog.setObjectName("SelectBitmapFile");
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        ReadBackgroundImage(dialog.selectedFiles().front().toStdString());
    // The program folder is made current again whether the dialog was accepted or not.
    app_.MakeProgramFolderCurrent();
}

void CVistra2Doc::OnBackgroundProperties(QWidget* parent) {
    CBackgroundPropsDlg dialog(backgroundMode_, parent);
    // Cancel leaves the mode and the modified flag unchanged.
    if (dialog.exec() != QDialog::Accepted) return;
    backgroundMode_ = dialog.Mode();
    UpdateAllViews(nullptr, HINT_REDRAW);
    SetModifiedFlag(true);
}

void CVistra2Doc::OnSnapToGrid() {
    // Toggles the grid: below 2 it becomes 5, anything else becomes 1. The views redraw, but the
    // document is not marked modified.
    SetGrid(grid_ < 2 ? 5 : 1);
    UpdateAllViews(nullptr, HINT_REDRAW);
}

void CVistra2Doc::OnAlignLeft() {
    // The first selected item is the anchor; each other item takes its X and keeps its own Y. With
    // fewer than two items selected, nothing moves and the flag stays unset.
    for (size_t i = 1; i < selection_.size(); ++i) {
        selection_[i]->SetPosition(selection_.front()->X(), selection_[i]->Y());
        SetModifiedFlag(true);
        UpdateAllViews(nullptr, HINT_MOVE_ITEM, selection_[i]);
    }
}

void CVistra2Doc::OnAlignTop() {
    for (size_t i = 1; i < selection_.size(); ++i) {
        // The same as aligning left, with Y taken from the anchor and X kept.
        selection_[i]->SetPosition(selection_[i]->X(), selection_.front()->Y());
        SetModifiedFlag(true);
        UpdateAllViews(nullptr, HINT_MOVE_ITEM, selection_[i]);
    }
}

void CVistra2Doc::OnAddSelectedModule(const ModulePick& pick) {
    // The item goes at the insert point, which then moves 60 pixels right. Once x lies within 60
    // of kHighestPosition, the point returns to (5, 5) instead. Only the reset changes y.
    CGoOcx* item = AppendItem(std::make_unique<CGoOcx>(pick.module, pick.caption, pick.clsid,
                                                       insertPoint_.x(), insertPoint_.y(),
                                                       pick.address, pick.point, pick.server));
    // Rather than pass the highest position a window takes, the insert point
    // starts again at the top left.
    if (insertPoint_.x() > kHighestPosition - kInsertStep)
        OnResetInsertPoint();
    else
        insertPoint_.rx() += kInsertStep;
    UpdateAllViews(nullptr, HINT_ADD_ITEM, item);
    SetModifiedFlag(true);
}

void CVistra2Doc::OnResetInsertPoint() {
    insertPoint_ = QPoint(5, 5);
}

int CVistra2Doc::OnKeyCommand(int key) {
    switch (key) {
        case Qt::Key_Delete: {
            // The selection is copied and cleared first, so selection_ never holds a deleted item.
            // Each view hears of a removal before DeleteItem runs, while the item still exists.
            // The flag is set even when nothing was selected.
            const std::vector<CGoOcx*> removed = selection_;
            selection_.clear();
            for (CGoOcx* item : removed) {
                UpdateAllViews(nullptr, HINT_REMOVE_ITEM, item);
                DeleteItem(item);
            }
            SetModifiedFlag(true);
            break;
        }
        case Qt::Key_Left:
        case Qt::Key_Up:
        case Qt::Key_Right:
        case Qt::Key_Down: {
            // Each arrow moves every selected item by one grid step and then passes the new
            // coordinate through SnapToGrid; the other coordinate is left as it was.
            const int32_t step = static_cast<int32_t>(grid_);
            for (CGoOcx* item : selection_) {
                int32_t x = item->X();
                int32_t y = item->Y();
                if (key == Qt::Key_Left) x = SnapToGrid(x - step, grid_);
                if (key == Qt::Key_Right) x = SnapToGrid(x + step, grid_);
                if (key == Qt::Key_Up) y = SnapToGrid(y - step, grid_);
                if (key == Qt::Key_Down) y = SnapToGrid(y + step, grid_);
                item->SetPosition(x, y);
                UpdateAllViews(nullptr, HINT_MOVE_ITEM, item);
                SetModifiedFlag(true);
            }
            break;
        }
        default:
            break;
    }
    // Returns 1 for every key, handled or not.
    return 1;
}

}  // namespace monitor
