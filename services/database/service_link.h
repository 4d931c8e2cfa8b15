// The service's connection to the engine: one mapping of a bus address to a
// frame callback, kept alive by a pinger thread. The service owns this small
// interface so that its start and stop can be driven by tests without an
// engine.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/com/class_registry.h"
#include "platform/com/engine_interfaces.h"

namespace hubro {

// Called for every frame to the mapped address, on the engine's delivery
// thread; `reply` is the engine's 256-byte reply buffer.
using FrameCallback = void (*)(void* context, const uint8_t* frame, uint8_t* reply);

class IServiceLink {
public:
    virtual ~IServiceLink() = default;
    // Connects to the engine of this process and maps `address` to the
    // callback. False when there is no engine or the address is refused;
    // then nothing is held.
    virtual bool Register(FrameCallback callback, void* context, uint16_t address,
                          uint32_t flags) = 0;
    // Starts the keep-alive thread (one ping a minute).
    virtual bool StartKeepAlive() = 0;
    // Ends the keep-alive thread and releases the engine, which drops the mapping.
    virtual void Stop() = 0;
};

// The link of the real plug-in: the engine client's EngineServiceLink.
std::unique_ptr<IServiceLink> MakeEngineServiceLink();

}  // namespace hubro
