// A keypad's test start-up: at a boot with start-up type 2 and the sequence
// 99 99 01 00 in its memory, the keypad asks bus address 0x9999 over and over
// what to show, sending the operator's keys with each request and carrying
// back the selector of the last reply. A boot in any other start-up ends it.
#include <algorithm>
#include <cstring>

#include "engineclient/bus_frame.h"
#include "platform/bytes/little_endian.h"
#include "sim/sim_module.h"

namespace sim {
namespace {

constexpr uint16_t kKeypadTestAddress = 0x9999;
constexpr uint32_t kStartupType = 0x0004;
constexpr uint8_t kStartupTest = 2;
constexpr uint32_t kStartupSequence = 0x0008;
constexpr uint8_t kTestSequence[4] = {0x99, 0x99, 0x01, 0x00};
constexpr size_t kScreenReplyLength = 57;
constexpr size_t kLine1 = 24;
constexpr size_t kLine2 = 40;
constexpr size_t kLineLength = 16;

}  // namespace

void CSimModule::QueueKeypadInput(const KeypadInput& input) {
    std::lock_guard lk(bus_.Mutex());
    keypadOperator_.Queue(input);
}

KeypadScreen CSimModule::Keypad() const {
    std::lock_guard lk(bus_.Mutex());
    return keypadScreen_;
}

void CSimModule::BootLocked() {
    ++keypadGeneration_;
    keypadScreen_.selector = 0;
    const auto sequence = ReadMemoryLocked(kStartupSequence, sizeof kTestSequence);
    keypadScreen_.polling = family_.keypadTest &&
                            ReadMemoryLocked(kStartupType, 1)[0] == kStartupTest &&
                            std::equal(sequence.begin(), sequence.end(), kTestSequence);
    if (keypadScreen_.polling) ScheduleKeypadPoll(bus_.Timing().keypadPoll);
}

void CSimModule::ScheduleKeypadPoll(Nanos delay) {
    const uint64_t generation = keypadGeneration_;
    bus_.ScheduleAt(bus_.Now() + delay, this, [this, generation] { KeypadPoll(generation); });
}

// {99 99 18 F0, selector, command, 16 data bytes, checksum}; the reply to
// 0x0000 is the 57-byte screen frame (selector in 5-6, further byte in 7, the
// lines in 24-39 and 40-55). Without one the keypad asks again.
void CSimModule::KeypadPoll(uint64_t generation) {
    if (generation != keypadGeneration_ || !keypadScreen_.polling) return;
    if (inReset_ || silent_ || Rebooting()) {
        ScheduleKeypadPoll(bus_.Timing().keypadPoll);
        return;
    }
    const KeypadRequest request = keypadOperator_.Next(keypadScreen_);
    uint8_t f[kRequest24Length];
    BuildRequestFrame(f, kKeypadTestAddress, keypadScreen_.selector, request.command,
                      request.data.data(), request.data.size());
    auto ex = std::make_shared<PcExchange>();
    ex->timeout = bus_.Timing().replyWindow * 5;
    ex->onDone = [this, generation](PcExchange& e) {
        if (generation != keypadGeneration_) return;
        if (!e.timedOut && e.reply.size() == kScreenReplyLength) {
            const uint8_t* r = e.reply.data();
            keypadScreen_.selector = platform::ReadLe16(r + 5);
            keypadScreen_.further = r[7];
            keypadScreen_.line1.assign(r + kLine1, r + kLine1 + kLineLength);
            keypadScreen_.line2.assign(r + kLine2, r + kLine2 + kLineLength);
        }
        ScheduleKeypadPoll(bus_.Timing().keypadPoll);
    };
    auto tx = MakeTx(std::vector<uint8_t>(f, f + kRequest24Length), true, Nanos(0));
    tx->exchange = ex;
    bus_.QueueTx(std::move(tx));
}

}  // namespace sim
