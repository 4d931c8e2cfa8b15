#include "services/database/service_link.h"

#include "engineclient/engine_service_link.h"

namespace hubro {

namespace {

// The engine client's link: connects to the engine of this process (no
// server name) and maps the address to its sink.
class CEngineServiceLink final : public IServiceLink {
public:
    bool Register(FrameCallback callback, void* context, uint16_t address,
                  uint32_t flags) override {
        link_.context = context;
        return link_.Register(nullptr, callback, address, flags);
    }
    bool StartKeepAlive() override { return link_.StartKeepAlive(); }
    void Stop() override { link_.Stop(); }

private:
    EngineServiceLink link_;
};

}  // namespace

std::unique_ptr<IServiceLink> MakeEngineServiceLink() {
    return std::make_unique<CEngineServiceLink>();
}

}  // namespace hubro
