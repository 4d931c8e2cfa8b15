// The serial port's receive state machine on any line: data bytes, framing
// errors and breaks in any order, the state time-outs the receive thread
// takes, keep-allocation, and a transaction waiting for its outcome. Frames
// handed to distribution are whole and checked, a completed reply is a reply,
// the port writes nothing but sync bytes, and no PIN stays in the receive
// buffer once its frame is done.
//
// Input: a script; each step a command byte and what it needs.

#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/link/com_bus_port.h"
#include "engine/link/frame_distribution.h"
#include "engineclient/bus_frame.h"
#include "fuzz/fuzz_support.h"
#include "platform/log/log_hook.h"
#include "platform/serial/serial_line.h"
#include "platform/time/clock.h"

namespace engine {

// What the receive thread does, step by step, on the caller's thread.
class CComBusReceiveProbe {
public:
    static void Attach(CComBusPort& port, std::unique_ptr<platform::SerialLine> line) {
        port.line_ = std::move(line);
    }
    static void ReadLine(CComBusPort& port) { port.ReadAvailable(); }
    static void StateTimeout(CComBusPort& port) { port.OnStateTimeout(); }
    static int64_t StateWait(CComBusPort& port) { return port.GetStateWait(port.rxState_); }
    static uint32_t RxLength(CComBusPort& port) { return port.rxLength_; }
    // A reply's wait, or a request's whose echo is `request`.
    static void BeginWait(CComBusPort& port, uint32_t mask, const uint8_t* request) {
        std::lock_guard lock(port.waitMutex_);
        port.completion_.Reset();
        port.cause_ = 0;
        port.mask_ = mask;
        port.waiting_ = true;
        port.waitingReply_ = request == nullptr;
        if (request) std::memcpy(port.requestFrame_, request, request[BusFrame::kLength]);
        port.echoHeard_ = false;
    }
    // A request's wait that ended with a reply heard its own echo first.
    static bool ReplyAfterItsEcho(CComBusPort& port) {
        std::lock_guard lock(port.waitMutex_);
        return port.waitingReply_ || port.echoHeard_;
    }
    // The cause of a completed wait (0 while it waits), and the reply it kept.
    static uint32_t Completed(CComBusPort& port, uint8_t* reply) {
        std::lock_guard lock(port.waitMutex_);
        if (port.waiting_) return 0;
        std::memcpy(reply, port.replyCopy_, sizeof port.replyCopy_);
        return port.cause_;
    }
};

}  // namespace engine

namespace {

using engine::CComBusPort;
using engine::CComBusReceiveProbe;
using platform::LineRx;

// The request a script's transaction may wait for: its echo is these bytes.
const uint8_t kRequest[12] = {0x10, 0x00, 0x0C, 0x08, 0x02, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3A};

// A line whose received items the script puts there; what the port writes is kept.
class CScriptLine final : public platform::SerialLine {
public:
    int DataFd() const override { return -1; }
    size_t Read(LineRx* out, size_t max, bool* closed) override {
        *closed = false;
        size_t n = 0;
        while (n < max && !items_.empty()) {
            out[n++] = items_.front();
            items_.pop_front();
        }
        return n;
    }
    bool Write(const uint8_t* data, size_t count, int64_t) override {
        written_.insert(written_.end(), data, data + count);
        return true;
    }
    void Put(LineRx item) { items_.push_back(item); }
    const std::vector<uint8_t>& Written() const { return written_; }

private:
    std::deque<LineRx> items_;
    std::vector<uint8_t> written_;
};

void CheckDistributed(CComBusPort& port) {
    uint8_t frame[engine::kReceiveBufferSize] = {};
    while (port.TakeReceivedFrame(frame)) {
        const uint8_t length = frame[BusFrame::kLength];
        FUZZ_CHECK(length >= 4, "a frame shorter than its header went to distribution");
        FUZZ_CHECK(FrameChecksumOk(frame, length),
                   "a frame with a bad checksum went to distribution");
        FUZZ_CHECK(BusFrame::Address(frame) != ADDRESS_REPLY, "a reply went to distribution");
        port.EndDistribution();
    }
}

void CheckNoPin(CComBusPort& port) {
    if (CComBusReceiveProbe::RxLength(port) != 0) return;  // a frame is on its way in
    const uint8_t* buffer = port.GetReceivedFrame();
    if (!engine::HoldsValidationRequest(buffer)) return;
    for (int i = 7; i <= 22; ++i) FUZZ_CHECK(buffer[i] == 0, "a PIN stayed in the receive buffer");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::SetLogHook(nullptr);
    platform::ScopedClockOverride clock(1000);
    engine::FrameReceivedEvent().Reset();
    auto owned = std::make_unique<CScriptLine>();
    CScriptLine& line = *owned;
    CComBusPort port("COM1", "", nullptr);
    CComBusReceiveProbe::Attach(port, std::move(owned));

    fuzz::Input in(data, size);
    while (!in.Empty()) {
        const uint8_t command = in.U8();
        switch (command % 8) {
            case 0:
            case 1:
            case 2: {
                // Bytes as the line hands them over, now and then marked.
                const std::vector<uint8_t> bytes = in.Bytes(64);
                const uint8_t marks = in.U8();
                for (size_t i = 0; i < bytes.size(); ++i) {
                    LineRx item{LineRx::Kind::Data, bytes[i]};
                    if (marks != 0 && i % 8 == marks % 8)
                        item.kind =
                            (marks & 0x80) ? LineRx::Kind::Break : LineRx::Kind::FramingError;
                    line.Put(item);
                }
                CComBusReceiveProbe::ReadLine(port);
                break;
            }
            case 3: {
                // A whole frame of the given length with a good checksum.
                uint8_t frame[256] = {};
                const std::vector<uint8_t> body = in.Bytes(251);
                const uint8_t length = static_cast<uint8_t>(std::max<size_t>(body.size() + 4, 4));
                frame[0] = in.U8();
                frame[1] = in.U8();
                frame[BusFrame::kLength] = length;
                std::copy(body.begin(), body.end(), frame + 3);
                SetFrameChecksum(frame);
                for (int i = 0; i < length; ++i) line.Put({LineRx::Kind::Data, frame[i]});
                CComBusReceiveProbe::ReadLine(port);
                break;
            }
            case 4: {
                // The receive thread's wait in this state ran out.
                const int64_t wait = CComBusReceiveProbe::StateWait(port);
                if (wait >= 0) clock.AdvanceMs(wait + 1);
                CComBusReceiveProbe::StateTimeout(port);
                break;
            }
            case 5:
                clock.AdvanceMs(in.U8());
                break;
            case 6:
                port.SetKeepAllocation(in.Bool());
                break;
            default:
                // A transaction now waits for these causes (echo, reply, errors):
                // a reply's, or a request's to 0x1000.
                CComBusReceiveProbe::BeginWait(port, in.U8() | 0x100u, in.Bool() ? kRequest : nullptr);
                break;
        }
        FUZZ_CHECK(
            port.CurrentRxState() >= engine::RX_IDLE && port.CurrentRxState() <= engine::RX_ERROR,
            "unknown receive state");
        uint8_t reply[engine::kReceiveBufferSize];
        if (CComBusReceiveProbe::Completed(port, reply) == 2) {
            FUZZ_CHECK(BusFrame::Address(reply) == ADDRESS_REPLY,
                       "a reply completion without a reply");
            FUZZ_CHECK(FrameChecksumOk(reply, reply[BusFrame::kLength]),
                       "a reply with a bad checksum");
            FUZZ_CHECK(CComBusReceiveProbe::ReplyAfterItsEcho(port), "a request took a reply before its echo");
        }
        CheckDistributed(port);
        CheckNoPin(port);
    }
    for (uint8_t b : line.Written())
        FUZZ_CHECK(b == 0xFF, "the receive side wrote something else than sync");
    engine::BusStatistics stats{};
    port.GetStatistics(&stats);
    return 0;
}
