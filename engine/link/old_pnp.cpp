// Old-style module detection on the serial port: one 0xFE byte, every
// old-style module answers with its two address bytes, then each address is
// asked for its type name (but an address a sink of this engine keeps the
// line for).

#include <cstring>
#include <vector>

#include "engine/link/com_bus_port.h"
#include "engine/link/frame_distribution.h"
#include "engineclient/bus_frame.h"
#include "platform/ini/ini.h"
#include "platform/time/clock.h"

namespace engine {
namespace {

bool IsAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

void CComBusPort::CollectBurstByte(uint8_t byte) {
    const uint32_t count = rxLength_ & 0xFF;
    if (byte == 0xFE) {
        rxLength_ = (count + 1) & 0xFF;
        std::lock_guard lock(burstMutex_);
        burst_.clear();
        return;
    }
    if (byte == 0xFF) return;  // fill between answers; does not shift the pairing
    if (count % 2 == 1) {
        burstHigh_ = byte;
    } else if (count != 0) {
        std::lock_guard lock(burstMutex_);
        burst_.insert(static_cast<uint32_t>(burstHigh_) * 256 + byte);
    }
    rxLength_ = (count + 1) & 0xFF;
}

int CComBusPort::ReadModuleType(uint16_t address, char type[16]) {
    uint8_t request[kRequest12Length];
    BuildRequest12(request, address, CMD_READ_TYPE.selector, CMD_READ_TYPE.command, 0);
    uint8_t reply[kReceiveBufferSize] = {};
    const int rc = Transact(request, reply);
    if (rc == BUS_OK) {
        std::memcpy(type, reply + 3, 16);
    } else {
        std::memset(type, 0, 16);
    }
    return rc;
}

OldPnpScan CComBusPort::ScanOldPnp(platform::Event* abort, int64_t withinMs) {
    if (platform::Ini::GetInt("Net", "DisableFramePNP", 0, iniFile_) != 0 || !open_ ||
        !IsBusOnline()) {
        oldPnpCount_ = 0;
        return OldPnpScan::NothingToDetect;
    }
    platform::Event* stop = abort ? abort : &stop_;
    const int64_t deadline = platform::NowMs() + (withinMs >= 0 ? withinMs : limits_.allocateMs);
    // The modules' answers to a status request or a text poll come first: the
    // burst would take them, and a module's question after them, for
    // addresses. The caller is not held up for them (on a busy line they may
    // go on for long): it asks again later. The table keeps its contents, as
    // when the bus cannot be allocated.
    if (StatusAnswersOwed()) return OldPnpScan::PutOff;
    // Once the transaction lock is held no request can go before the burst;
    // a client's request that holds it may wait long for the line itself.
    std::unique_lock txn(transactionLock_, std::try_to_lock);
    while (!txn.owns_lock()) {
        if (stop_.IsSet() || stop->IsSet() || platform::NowMs() >= deadline) return OldPnpScan::PutOff;
        platform::SleepMs(1, stop);
        txn.try_lock();
    }
    if (StatusAnswersOwed()) return OldPnpScan::PutOff;  // another client's request or poll went meanwhile
    // The burst opens no wait, but goes only while no reply is under way,
    // and none goes until its silence has ended it. It goes with the
    // allocation's last look, while the thread is still real-time: back at its
    // own priority it may lose the processor after the sync's echo for longer
    // than the modules take the line for let go, and a module's frame would
    // then meet the burst.
    bool owed = false;
    static const uint8_t kBurst = 0xFE;
    if (!AllocateBus(
            "PNP",
            [&] {
                {
                    std::lock_guard lock(waitMutex_);
                    if (waiting_ || replyUnderWay_) return false;
                    burstUnderWay_ = true;
                }
                // The last look: a status request or poll heard while the line
                // was allocated (a late echo of one of ours, whose wait had
                // ended) has its answers still to come.
                if (StatusAnswersOwed()) {
                    owed = true;
                    EndBurst();
                    return true;
                }
                pnpKeeper_.Reset();
                WriteBytes(&kBurst, 1);
                return true;
            },
            deadline) ||
        owed)
        return OldPnpScan::PutOff;
    support::LogPrintfAsync('p', "Issue old PNPType request");

    const int r = platform::WaitAny({&pnpKeeper_, &stop_, stop}, 2500);
    EndBurst();
    oldPnpCount_ = 0;
    if (r == platform::kWaitTimeout) {
        support::LogPrintfAsync('*', "Timeout from PNP_FRAMEKeeper");
        return OldPnpScan::Issued;
    }
    if (r != 0) return OldPnpScan::Issued;  // the port closes or the caller stops

    std::vector<uint32_t> addresses;
    {
        std::lock_guard lock(burstMutex_);
        burst_.erase(0);
        addresses.assign(burst_.begin(), burst_.end());
    }
    support::LogPrintfAsync('p', "Examine old PNPType %d item(s)",
                            static_cast<int>(addresses.size()));
    for (uint32_t address : addresses) {
        if (stop_.IsSet() || stop->IsSet()) break;
        // A sink on this engine keeps the line for frames to this address (the
        // database service's 0x2999): the pair came from a module's frame that
        // fell into the burst, not from a module, and a type request there
        // would reach the sink, whose answer would go to whichever module
        // holds the line then.
        if (IsKeepAllocationMapped(static_cast<uint16_t>(address))) {
            support::LogPrintfAsync('P', "Old PNP: [%4.4X] is mapped on this engine: not examined", address);
            continue;
        }
        if (oldPnpCount_ >= kOldPnpCapacity) {
            support::LogPrintfAsync('P', "Old PNP table full: [%4.4X] and later left out", address);
            break;
        }
        ModuleListEntry& entry = oldPnp_[static_cast<size_t>(oldPnpCount_)];
        entry.address = static_cast<uint16_t>(address);
        ReadModuleType(entry.address, entry.type);
        if (IsAsciiAlnum(entry.type[0])) {
            support::LogPrintfAsync('p', "PNP%2.2d [%4.4X]->ReadType->[%.16s]", oldPnpCount_,
                                    address, entry.type);
            ++oldPnpCount_;
        } else {
            support::LogPrintfAsync('P', "Removing ghost module [%4.4X]", address);
        }
    }
    return OldPnpScan::Issued;
}

}  // namespace engine
