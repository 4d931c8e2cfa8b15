#include "services/database/service_link.h"

#include "support/log_writer.h"

namespace hubro {

namespace {

// SEAM: the engine client's EngineServiceLink replaces this once it is in
// the build. Until then the service cannot map its address and refuses to
// start, which the engine reports as a service that would not load.
class CNoEngineLink final : public IServiceLink {
public:
    bool Register(FrameCallback, void*, uint16_t, uint32_t) override {
        support::LogPrintf('*', "HubroS: Register -> e[no engine client in this build]");
        return false;
    }
    bool StartKeepAlive() override { return false; }
    void Stop() override {}
};

}  // namespace

std::unique_ptr<IServiceLink> MakeEngineServiceLink() {
    return std::make_unique<CNoEngineLink>();
}

}  // namespace hubro
