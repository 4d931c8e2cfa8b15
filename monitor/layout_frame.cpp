/*
 * Implements the layout-size frame, which reports each resize to the document as the layout's size
 * and drops below the items when a drag ends.
 */
#include "monitor/layout_frame.h"

#include "monitor/vistra2_doc.h"

namespace monitor {

namespace {
constexpr controls::COLORREF kRed = 0x0000FF;
}

CLayoutFrame::CLayoutFrame(QWidget* parent) : CGraphObject(parent) {
    resizeHandles_ = true;
    moveHandle_ = false;
    eraseBackground_ = false;
    colours_[0] = colours_[1] = colours_[2] = kRed;
    // Calls the base SetState because this class ignores every state; STATE_FIRST keeps both
    // resize handles offered.
    CGraphObject::SetState(STATE_FIRST);
}

void CLayoutFrame::SetState(int) {}

void CLayoutFrame::OnMoved(const QRect& rect) {
    if (CVistra2Doc* doc = Document()) {
        doc->SetLayoutSize(rect.width(), rect.height());
        doc->SetModifiedFlag(true);
    }
}

void CLayoutFrame::OnDragEnd() {
    lower();
}

}  // namespace monitor
