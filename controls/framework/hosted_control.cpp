/*
 * Owns one control made from the catalog, sets it up in a fixed order and closes it with OnClose
 * before deleting it. Create sets server, address, port and RP name, runs the caller's hook, loads
 * any saved state and only then sets the mode. Failures of the setters and of loading come back as
 * MsgError prefixed with the member's name; the destructor and SetMode swallow failures, and
 * StoreState logs archive errors.
 */
#include "controls/framework/hosted_control.h"

#include <cstdio>
#include <exception>

#include "controls/framework/control_catalog.h"
#include "controls/framework/module_ctrl_base.h"
#include "platform/archive/archive.h"
#include "platform/archive/byte_stream.h"
#include "platform/log/log_hook.h"
#include "support/msg_error.h"

namespace controls {
namespace {

// Runs one member; any failure becomes the host's MsgError.
template <class F>
void Member(const char* name, F&& call) {
    // Example: a MsgError "bad port" from SetPort comes back as "SetPort: bad port". Exceptions
    // not derived from std::exception pass through unchanged.
    try {
        call();
    } catch (const support::MsgError& e) {
        throw support::MsgError(std::string(name) + ": " + e.Text());
    } catch (const std::exception& e) {
        throw support::MsgError(std::string(name) + ": " + e.what());
    }
}

}  // namespace

std::unique_ptr<CHostedControl> CHostedControl::Create(const CControlCatalog& catalog,
                                                       std::string_view clsid, QWidget* parent,
                                                       const HostedControlSettings& settings) {
    CModuleCtrlBase* made = catalog.CreateControl(clsid, parent);
    if (!made) return nullptr;
    // Owned from here, so a throw from any later step deletes the control through the destructor,
    // which calls OnClose first.
    std::unique_ptr<CHostedControl> hosted(new CHostedControl(made));
    CModuleCtrlBase& c = *made;
    Member("SetServer", [&] { c.SetServer(settings.server); });
    Member("SetAddress", [&] { c.SetAddress(settings.address); });
    Member("SetPort", [&] { c.SetPort(settings.port); });
    Member("SetRPName", [&] { c.SetRPName(settings.rpName); });
    if (settings.afterMembers) settings.afterMembers(c);
    // Without saved state the control keeps what its setters gave it.
    if (settings.state) {
        Member("SerializeWrap", [&] {
            platform::MemoryStream stream(*settings.state);
            platform::CArchive archive(stream, platform::CArchive::load);
            c.SerializeWrap(archive);
        });
    }
    hosted->SetMode(settings.mode);
    return hosted;
}

// A failing OnClose is logged and the control is deleted anyway.
CHostedControl::~CHostedControl() {
    try {
        control_->OnClose();
    } catch (...) {
        platform::PlatformLog('*', "ControlHost: t[OnClose failed]");
    }
    delete control_;
}

QSize CHostedControl::Size() const {
    return control_->size();
}

void CHostedControl::SetMode(int32_t mode) {
    try {
        control_->SetMode(mode);
    } catch (...) {
        // The host goes on whatever the control does with its mode.
    }
}

// Only ArchiveError is caught; after one, whatever bytes the stream already holds are returned.
std::vector<uint8_t> CHostedControl::StoreState() {
    platform::MemoryStream stream;
    try {
        platform::CArchive archive(stream, platform::CArchive::store);
        control_->SerializeWrap(archive);
        archive.Close();
    } catch (const platform::ArchiveError& e) {
        platform::PlatformLog('*', "ControlHost: t[State not stored] e[%s]", e.what());
    }
    return stream.Data();
}

// The address is printed as at least four upper-case hex digits, so 0x1A gives "001A"; longer text
// is cut to fit the 512-byte buffer.
std::string CreateControlErrorText(uint32_t address, const std::string& module,
                                   const std::string& type) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "t[Error while creating control] address[%4.4X] module[%s] type[%s]", address,
                  module.c_str(), type.c_str());
    return text;
}

}  // namespace controls
