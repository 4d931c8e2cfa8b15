// Old-style module detection on the serial port: one 0xFE byte, every
// old-style module answers with its two address bytes, then each address is
// asked for its type name.

#include <cstring>
#include <vector>

#include "engine/link/com_bus_port.h"
#include "engineclient/bus_frame.h"
#include "platform/ini/ini.h"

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

void CComBusPort::ScanOldPnp(platform::Event* abort) {
    if (platform::Ini::GetInt("Net", "DisableFramePNP", 0, iniFile_) != 0 || !open_ ||
        !IsBusOnline()) {
        oldPnpCount_ = 0;
        return;
    }
    platform::Event* stop = abort ? abort : &stop_;
    const int64_t began = platform::NowMs();
    const int64_t deadline = began + limits_.allocateMs;
    // The modules' answers to a status request come first: the burst would
    // take them, and a module's question after them, for addresses. Waited
    // for without the transaction lock, so that requests go on meanwhile;
    // once it is held, no status request can go before the burst.
    std::unique_lock txn(transactionLock_, std::defer_lock);
    for (;;) {
        if (!WaitForStatusAnswers(*stop, deadline)) {
            if (!stop_.IsSet() && !stop->IsSet())
                support::LogPrintfAsync('P', "Net: old PNP not issued: the status answers went on for [%d] ms",
                                        static_cast<int>(platform::NowMs() - began));
            return;  // the table keeps its contents, as when the bus cannot be allocated
        }
        txn.lock();
        if (!StatusRoundOpen()) break;
        txn.unlock();  // another client's status request went meanwhile
    }
    // The burst opens no wait, but goes only while no reply is under way,
    // and none goes until its silence has ended it.
    if (!AllocateBus("PNP", [this] {
            std::lock_guard lock(waitMutex_);
            if (waiting_ || replyUnderWay_) return false;
            burstUnderWay_ = true;
            return true;
        }))
        return;
    pnpKeeper_.Reset();
    static const uint8_t kBurst = 0xFE;
    WriteBytes(&kBurst, 1);
    support::LogPrintfAsync('p', "Issue old PNPType request");

    const int r = platform::WaitAny({&pnpKeeper_, &stop_, stop}, 2500);
    EndBurst();
    oldPnpCount_ = 0;
    if (r == platform::kWaitTimeout) {
        support::LogPrintfAsync('*', "Timeout from PNP_FRAMEKeeper");
        return;
    }
    if (r != 0) return;  // the port closes or the caller stops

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
}

}  // namespace engine
