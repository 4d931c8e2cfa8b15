/*
 * Implements the layout item that hosts one module control. Its ItemRecord holds everything the
 * layout file keeps. Serialize refreshes the saved state from the live control before writing.
 * CreateControl turns the record into a child window of the view with the hosted control inside
 * it. The CGraphObject overrides keep the record's position, the document's selection and each
 * control's mode in step while the user drags, and hosted_ alone owns the control.
 */
#include "monitor/go_ocx.h"

#include <exception>

#include "controls/framework/control_catalog.h"
#include "controls/framework/hosted_control.h"
#include "controls/framework/module_ctrl_base.h"
#include "monitor/doc_view.h"
#include "monitor/monitor_app.h"
#include "monitor/vistra2_doc.h"
#include "monitor/window_bounds.h"
#include "platform/archive/archive.h"
#include "platform/ui/message_box.h"
#include "support/log_writer.h"
#include "support/msg_error.h"

namespace monitor {
namespace {

// The control sits at (5, 5) with this margin all round.
constexpr int kMargin = 5;

}  // namespace

VANTOR_IMPLEMENT_SERIAL(CGoOcx, platform::CObject, platform::VERSIONABLE_SCHEMA | 0)

CGoOcx::CGoOcx() {
    // An item offers only the move handle, is sized by its control rather than by hand, and draws
    // no background of its own; one colour serves every state.
    resizeHandles_ = false;
    moveHandle_ = true;
    eraseBackground_ = false;
    colours_[0] = colours_[1] = colours_[2] = 0;
}

CGoOcx::CGoOcx(std::string module, std::string type, std::string clsid, int32_t x, int32_t y,
               uint32_t address, uint32_t point, std::string server)
    : CGoOcx() {
    record_.module = std::move(module);
    record_.type = std::move(type);
    record_.clsid = std::move(clsid);
    // Goes through SetPosition so that a position from this constructor is bounded like one read
    // from a file.
    SetPosition(x, y);
    record_.address = address;
    record_.point = point;
    record_.server = std::move(server);
}

CGoOcx::~CGoOcx() {
    hosted_.reset();
}

void CGoOcx::SetPosition(int32_t x, int32_t y) {
    record_.x = BoundedPosition(x);
    record_.y = BoundedPosition(y);
}

void CGoOcx::Serialize(platform::CArchive& ar) {
    if (ar.IsStoring()) {
        if (hosted_) {
            // The layout is still saved, with the state the item had.
            const auto stateNotStored = [this](const char* reason) {
                support::LogPrintf('*',
                                   "Vistra2: module[%s] address[%4.4X] t[State not stored] e[%s]",
                                   record_.module.c_str(), record_.address, reason);
            };
            try {
                // When StoreState throws, the blob keeps what it held before (the state last
                // loaded or set), and that is what gets written.
                record_.blob = hosted_->StoreState();
            } catch (const std::exception& e) {
                stateNotStored(e.what());
            } catch (const support::MsgError& e) {
                stateNotStored(e.c_str());
            }
        }
        record_.Write(ar);
        return;
    }
    const uint32_t schema = ar.GetObjectSchema();
    if (schema == 1) platform::MessageBox("1", kDocumentTitle, platform::MB_OK);
    if (schema == 0 || schema == 1) record_.Read(ar);
}

void CGoOcx::CreateControl(CItemHost& view, CVistra2Doc& document) {
    Attach(&view, &document);
    // Frame and handles are painted only in edit mode; in run mode the item shows just its
    // control.
    frameDrawing_ = document.EditMode();
    setParent(view.ItemParent());
    move(record_.x, record_.y);
    // The item has zero size until the control exists; afterMembers then gives it the control's
    // size plus 5 on each side, so a 100 by 40 control makes a 110 by 50 item.
    resize(0, 0);
    show();

    controls::HostedControlSettings settings;
    settings.server = record_.server;
    settings.address = static_cast<int32_t>(record_.address);
    settings.port = static_cast<int16_t>(record_.point);
    settings.rpName = record_.module;
    if (!record_.blob.empty()) settings.state = record_.blob;
    settings.mode = document.EditMode() ? controls::MODE_EDIT : 0;
    settings.afterMembers = [this](controls::CModuleCtrlBase& control) {
        control.move(kMargin, kMargin);
        control.show();
        resize(control.size() + QSize(2 * kMargin, 2 * kMargin));
    };
    // An earlier control goes first; if Create then throws, hosted_ stays empty and the item is a
    // bare window.
    hosted_.reset();
    try {
        hosted_ = controls::CHostedControl::Create(document.App().Catalog(), record_.clsid, this,
                                                   settings);
    } catch (const support::MsgError& e) {
        support::LogPrintf('*', "Vistra2: clsid[%s] address[%4.4X] t[Control not created] e[%s]",
                           record_.clsid.c_str(), record_.address, e.c_str());
        platform::MessageBox(
            controls::CreateControlErrorText(record_.address, record_.module, record_.type),
            controls::kCreateControlErrorCaption, platform::MB_OK);
    }
    view.StartFitTimer();
}

void CGoOcx::DestroyWindow() {
    hosted_.reset();
    hide();
    setParent(nullptr);
}

void CGoOcx::SizeToControl() {
    if (hosted_) resize(hosted_->Size() + QSize(2 * kMargin, 2 * kMargin));
}

void CGoOcx::SetState(int state) {
    if (hosted_) {
        const bool edit = Document() && Document()->EditMode();
        // In edit mode every state but the first, STATE_NONE included, gets MODE_EDIT; the control
        // hears its mode before the base repaints the frame.
        hosted_->SetMode(edit && state != STATE_FIRST ? controls::MODE_EDIT : 0);
    }
    CGraphObject::SetState(state);
}

void CGoOcx::OnMoved(const QRect& rect) {
    SetPosition(rect.left(), rect.top());
    // Dragged beyond the bounds, the window goes where the record says.
    if (pos() != QPoint(record_.x, record_.y)) move(record_.x, record_.y);
    if (CVistra2Doc* doc = Document()) {
        doc->SetModifiedFlag(true);
        doc->UpdateAllViews(View(), HINT_MOVE_ITEM, this);
    }
}

void CGoOcx::OnMoveHandlePressed(Qt::KeyboardModifiers modifiers) {
    CVistra2Doc* doc = Document();
    if (!doc) return;
    std::vector<CGoOcx*>& selection = doc->Selection();
    if (modifiers & (Qt::ShiftModifier | Qt::ControlModifier)) {
        // An item already selected is not listed twice.
        if (!doc->IsSelected(this)) {
            SetState(selection.empty() ? STATE_FIRST : STATE_SELECTED);
            selection.push_back(this);
        }
    } else {
        // Without a modifier the press starts a new selection: every selected item is set back to
        // none, this one too if it was there, and then it alone becomes first.
        for (CGoOcx* item : selection) item->SetState(STATE_NONE);
        selection.clear();
        selection.push_back(this);
        SetState(STATE_FIRST);
    }
    doc->UpdateAllViews(View(), HINT_SELECTION);
}

std::vector<CGraphObject*> CGoOcx::MovingItems() {
    CVistra2Doc* doc = Document();
    if (!doc) return {this};
    // A copy of the selection, taken after OnMoveHandlePressed has put this item in it, so every
    // selected item moves with the handle's owner.
    std::vector<CGraphObject*> items(doc->Selection().begin(), doc->Selection().end());
    return items;
}

}  // namespace monitor
