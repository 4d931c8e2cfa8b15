#include "engine/link/frame_distribution.h"

#include <cstring>

#include "engineclient/bus_frame.h"
#include "support/log_writer.h"

namespace engine {
namespace {

std::mutex g_distributorMutex;
FrameDistributor g_distributor;

}  // namespace

platform::Event& FrameReceivedEvent() {
    static platform::Event event(true, false);
    return event;
}

void SetFrameDistributor(FrameDistributor distributor) {
    std::lock_guard lock(g_distributorMutex);
    g_distributor = std::move(distributor);
}

void DistributeFrame(const uint8_t* frame) {
    FrameDistributor distributor;
    {
        std::lock_guard lock(g_distributorMutex);
        distributor = g_distributor;
    }
    if (!distributor) return;
    try {
        distributor(frame);
    } catch (const std::exception& e) {
        support::LogPrintfAsync('*', "Distribution of a frame to [%4.4X] failed: %s",
                                BusFrame::Address(frame), e.what());
    } catch (...) {
        support::LogPrintfAsync('*', "Distribution of a frame to [%4.4X] failed",
                                BusFrame::Address(frame));
    }
}

int DistributeReceivedFrames(CBusPort& port) {
    uint8_t frame[kReceiveBufferSize] = {};
    int count = 0;
    if (port.TakeReceivedFrame(frame)) {
        DistributeFrame(frame);
        ++count;
    }
    ClearPin(frame);
    port.EndDistribution();
    return count;
}

bool CReceivedFrameSlot::Publish(const uint8_t* frame) {
    bool overwrote = false;
    {
        std::lock_guard lock(mutex_);
        if (pending_) {
            ++overwritten_;
            overwrote = true;
        }
        std::memcpy(frame_, frame, frame[BusFrame::kLength]);
        pending_ = true;
        FrameReceivedEvent().Set();
    }
    if (overwrote) {
        support::LogPrintfAsync(
            'P', "Net: frame to [%4.4X] replaced a frame not yet distributed (%u so far)",
            BusFrame::Address(frame), Overwritten());
    }
    return !overwrote;
}

bool CReceivedFrameSlot::Take(uint8_t* out) {
    std::lock_guard lock(mutex_);
    if (!pending_) return false;
    std::memcpy(out, frame_, sizeof frame_);
    ClearPin(frame_);
    pending_ = false;
    return true;
}

void CReceivedFrameSlot::EndDistribution() {
    std::lock_guard lock(mutex_);
    if (!pending_) FrameReceivedEvent().Reset();
}

uint32_t CReceivedFrameSlot::Overwritten() const {
    std::lock_guard lock(mutex_);
    return overwritten_;
}

bool HoldsValidationRequest(const uint8_t* buffer) {
    return BusFrame::Address(buffer) == ADDRESS_DATABASE &&
           BusFrame::Selector(buffer) == SELECTOR_VALIDATION;
}

void ClearPin(uint8_t* buffer) {
    if (HoldsValidationRequest(buffer)) std::memset(buffer + 7, 0, 16);
}

}  // namespace engine
