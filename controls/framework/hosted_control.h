// The host's side of a control, as the monitor drives it: created through the
// catalog and fed SetServer, SetAddress, SetPort, SetRPName, its saved state
// (when there is one) and SetMode, in that order; its size followed; its state
// stored through a fresh archive; OnClose before it is deleted.
#pragma once

#include <QSize>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace controls {

class CControlCatalog;
class CModuleCtrlBase;

struct HostedControlSettings {
    std::string server;  // "" = this PC
    int32_t address = 0;
    int16_t port = 0;
    std::string rpName;
    std::optional<std::vector<uint8_t>> state;  // the saved state blob
    int32_t mode = 0;
    // Runs once the four identity members are set, before the saved state:
    // the monitor sizes its item to the control there, so that a state that
    // fails to load leaves the item at the control's size.
    std::function<void(CModuleCtrlBase&)> afterMembers;
};

class CHostedControl {
public:
    // nullptr when the catalog knows no such class. Throws support::MsgError
    // when the library fails to build the control or one of the members
    // before SetMode fails (the control is closed and deleted again); a
    // failing SetMode is ignored.
    static std::unique_ptr<CHostedControl> Create(const CControlCatalog& catalog,
                                                  std::string_view clsid, QWidget* parent,
                                                  const HostedControlSettings& settings);
    // OnClose, then the control is deleted.
    ~CHostedControl();
    CHostedControl(const CHostedControl&) = delete;
    CHostedControl& operator=(const CHostedControl&) = delete;

    CModuleCtrlBase& Control() const { return *control_; }
    QSize Size() const;
    // SetMode; errors are ignored.
    void SetMode(int32_t mode);
    // The control's state through a fresh storing archive (its class record
    // starts with 0xFFFF). Archive errors give the bytes written so far.
    std::vector<uint8_t> StoreState();

private:
    explicit CHostedControl(CModuleCtrlBase* control) : control_(control) {}
    CModuleCtrlBase* control_;
};

// The box a host shows when a control could not be created or fed.
std::string CreateControlErrorText(uint32_t address, const std::string& module,
                                   const std::string& type);
inline constexpr char kCreateControlErrorCaption[] = "Error creating OCX type 1";

}  // namespace controls
