// A layout item that hosts one module control: the record the layout file
// stores for it (module, caption, class, position, address, point, engine
// host and the control's saved state), the creation of its control in the
// monitor's order, and the control's mode by the item's state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "monitor/graph_object.h"
#include "monitor/item_record.h"
#include "platform/archive/object.h"

namespace controls {
class CHostedControl;
}

namespace monitor {

class CGoOcx : public CGraphObject, public platform::CObject {
    Q_OBJECT
    VANTOR_DECLARE_SERIAL(CGoOcx)

public:
    CGoOcx();
    // The position is held as SetPosition holds it.
    CGoOcx(std::string module, std::string type, std::string clsid, int32_t x, int32_t y,
           uint32_t address, uint32_t point, std::string server);
    // The control closes (OnClose) before the item goes.
    ~CGoOcx() override;

    const std::string& Module() const { return record_.module; }
    const std::string& Type() const { return record_.type; }
    const std::string& Clsid() const { return record_.clsid; }
    int32_t X() const { return record_.x; }
    int32_t Y() const { return record_.y; }
    // Held to what a window coordinate can take, wherever a position comes
    // from: a file, the item list, the arrow keys, a drag, the insert point.
    void SetPosition(int32_t x, int32_t y);
    uint32_t Address() const { return record_.address; }
    uint32_t Point() const { return record_.point; }
    const std::string& Server() const { return record_.server; }
    void SetServer(std::string server) { record_.server = std::move(server); }
    // The control's saved state (empty: none).
    const std::vector<uint8_t>& Blob() const { return record_.blob; }
    void SetBlob(std::vector<uint8_t> blob) { record_.blob = std::move(blob); }
    // The whole record as the layout file holds it.
    ItemRecord& Record() { return record_; }
    const ItemRecord& Record() const { return record_; }

    // The layout record: storing first takes the control's state (when there
    // is a control); loading reads schema 0, shows "1" and reads schema 1, and
    // reads nothing of any other schema.
    void Serialize(platform::CArchive& ar) override;

    // Makes the item a child window of the view and hosts its control:
    // SetServer, SetAddress, SetPort and SetRPName, the item sized to the
    // control plus a margin of 5, the saved state when there is one, and
    // SetMode; then the view's fit timer. A control that fails shows
    // "t[Error while creating control] ..." and is gone; an unknown class
    // simply makes none.
    void CreateControl(CItemHost& view, CVistra2Doc& document);
    // The control first (OnClose, deleted), then the item's window (taken
    // off the view, hidden).
    void DestroyWindow();
    controls::CHostedControl* Hosted() const { return hosted_.get(); }
    // The item sized to its control plus the margins; an item without a
    // control keeps its size.
    void SizeToControl();

    // Tells the control its mode first: in edit mode 0 for the first
    // selected item and 1 for the others; outside edit mode 0.
    void SetState(int state) override;

protected:
    void OnMoved(const QRect& rect) override;
    void OnMoveHandlePressed(Qt::KeyboardModifiers modifiers) override;
    std::vector<CGraphObject*> MovingItems() override;

private:
    ItemRecord record_;
    std::unique_ptr<controls::CHostedControl> hosted_;
};

}  // namespace monitor
