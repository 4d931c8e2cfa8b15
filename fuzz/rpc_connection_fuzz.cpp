// One RPC connection with a hostile peer on the other end, both ways round:
// the engine's real COM server answering whatever a client sends (hello,
// get-class, calls, queries, releases, stray replies, interface references to
// call back), and a client whose calls get whatever replies and whose
// exported sink gets whatever calls the peer makes. Every request gets its
// reply, no call hangs, nothing outlives the connection.
//
// Input: a mode byte (bit 0: the engine serves; bit 1: the peer does not wait
// for its replies before it sends more), the length (u16) of the peer's byte stream, the stream,
// then, in server mode, four addresses (u16) frames are distributed to at the
// end, and the material of the replies to the local side's own calls (a
// result byte, a u16 length and that many result bytes each).

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/link/bus_port.h"
#include "engine/server/com_server.h"
#include "engine/server/module_table.h"
#include "engineclient/bus_frame.h"
#include "fuzz/fuzz_support.h"
#include "platform/bytes/little_endian.h"
#include "platform/com/class_registry.h"
#include "platform/com/engine_interfaces.h"
#include "platform/com/rpc_connection.h"
#include "platform/com/task_memory.h"
#include "platform/log/log_hook.h"
#include "platform/time/clock.h"
#include "tests/engine/server/fake_port.h"

namespace {

using namespace platform;
using platform::rpc::Connection;
using platform::rpc::ConnKind;
using platform::rpc::MsgType;

// Messages are u32 length, then the type: the byte at offset 4.
constexpr size_t kTypeOffset = 4;

// The peer: delivers its byte stream message by message, answers each request
// the local side sends at once (replies never mix into a message half read),
// and counts the local side's replies to the peer's requests.
class CScriptTransport final : public rpc::IStreamTransport {
public:
    // paced: the next message of the stream waits for the replies to the ones
    // before it, as a client that waits for its calls does; otherwise the peer
    // sends everything at once.
    CScriptTransport(std::vector<uint8_t> stream, fuzz::Input& replies, size_t allowed, bool paced)
        : stream_(std::move(stream)), replies_(replies), allowed_(allowed), paced_(paced) {}

    bool Handshake(int64_t) override { return true; }

    ssize_t Read(uint8_t* p, size_t n, int64_t deadlineMs) override {
        std::unique_lock lock(m_);
        auto ready = [&] {
            return shutdown_ || !current_.empty() || NextMessageLocked() || finished_ || cutShort_;
        };
        if (deadlineMs == kInfinite) {
            cv_.wait(lock, ready);
        } else {
            // The deadline is on the platform clock, which is the real one here.
            while (!ready()) {
                const int64_t left = deadlineMs - NowMs();
                if (left <= 0) return -2;
                cv_.wait_for(lock, std::chrono::milliseconds(left));
            }
        }
        if (shutdown_) return -1;
        if (current_.empty()) return 0;  // finished, or the peer left in the middle of a message
        const size_t k = std::min(n, current_.size());
        std::memcpy(p, current_.data(), k);
        current_.erase(current_.begin(), current_.begin() + static_cast<std::ptrdiff_t>(k));
        cv_.notify_all();
        return static_cast<ssize_t>(k);
    }

    bool WriteAll(const uint8_t* p, size_t n, int64_t) override {
        std::lock_guard lock(m_);
        if (shutdown_) return false;
        FUZZ_CHECK(n >= 5 && n - 4 == platform::ReadLe32(p),
                   "a message written with a wrong length");
        const auto type = static_cast<MsgType>(p[kTypeOffset]);
        if (type == MsgType::kReply) ++repliesWritten_;
        if (type == MsgType::kCall || type == MsgType::kQuery || type == MsgType::kGetClass)
            answers_.push_back(AnswerTo(p));
        cv_.notify_all();
        return true;
    }

    void Shutdown() override {
        std::lock_guard lock(m_);
        shutdown_ = true;
        cv_.notify_all();
    }
    void Close() override { Shutdown(); }
    std::string PeerName() const override { return "fuzz"; }

    // Lets the rest of the peer's stream through.
    void Open() {
        std::lock_guard lock(m_);
        allowed_ = SIZE_MAX;
        cv_.notify_all();
    }
    // The peer's stream is through and every request in it answered (or the
    // connection is gone); false when that takes implausibly long.
    bool WaitQuiet(const Connection& c) {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, std::chrono::seconds(10), [&] {
            return shutdown_ || c.Dead() ||
                   (at_ >= stream_.size() && current_.empty() && answers_.empty() &&
                    repliesWritten_ >= requestsDelivered_);
        });
    }
    // From now on the stream ends.
    void Finish() {
        std::lock_guard lock(m_);
        finished_ = true;
        cv_.notify_all();
    }

private:
    // Picks the next whole message to deliver: an answer first, else the next
    // message of the peer's stream while it is let through.
    bool NextMessageLocked() {
        if (!current_.empty()) return true;
        if (cutShort_) return false;
        if (!answers_.empty()) {
            current_ = std::move(answers_.front());
            answers_.pop_front();
            return true;
        }
        if (allowed_ == 0 || at_ >= stream_.size()) return false;
        if (paced_ && repliesWritten_ < requestsDelivered_) return false;
        --allowed_;
        size_t length = 4;
        if (stream_.size() - at_ >= 4) {
            const uint32_t body = platform::ReadLe32(&stream_[at_]);
            length += body;
            if (body > 0 && length <= stream_.size() - at_) {
                const auto type = static_cast<MsgType>(stream_[at_ + 4]);
                if (type == MsgType::kCall || type == MsgType::kQuery || type == MsgType::kGetClass)
                    ++requestsDelivered_;
            }
        }
        // A message the stream holds only part of: the peer stops in the middle
        // of it and then goes away (nothing may be read as the rest of it).
        if (length > stream_.size() - at_) {
            length = stream_.size() - at_;
            cutShort_ = true;
        }
        current_.assign(stream_.begin() + static_cast<std::ptrdiff_t>(at_),
                        stream_.begin() + static_cast<std::ptrdiff_t>(at_ + length));
        at_ += length;
        return true;
    }

    // The reply to a request of the local side: its call id, a result and
    // result bytes from the input.
    std::vector<uint8_t> AnswerTo(const uint8_t* request) {
        static constexpr HRESULT kResults[] = {S_OK,
                                               S_FALSE,
                                               E_FAIL,
                                               E_POINTER,
                                               E_NOINTERFACE,
                                               RPC_E_DISCONNECTED,
                                               static_cast<HRESULT>(0xFFFFFFFF)};
        const uint8_t pick = replies_.U8();
        const HRESULT hr = kResults[pick % std::size(kResults)];
        const std::vector<uint8_t> results = replies_.Take(replies_.U16() % 600);
        std::vector<uint8_t> m = {0, 0, 0, 0, static_cast<uint8_t>(MsgType::kReply)};
        m.insert(m.end(), request + 5, request + 9);  // the call id
        platform::AppendLe32(m, static_cast<uint32_t>(hr));
        m.insert(m.end(), results.begin(), results.end());
        const auto body = static_cast<uint32_t>(m.size() - 4);
        platform::WriteLe32(m.data(), body);
        return m;
    }

    std::mutex m_;
    std::condition_variable cv_;
    const std::vector<uint8_t> stream_;
    fuzz::Input& replies_;
    size_t allowed_;
    const bool paced_;
    size_t at_ = 0;
    std::vector<uint8_t> current_;
    std::deque<std::vector<uint8_t>> answers_;
    size_t requestsDelivered_ = 0;
    size_t repliesWritten_ = 0;
    bool shutdown_ = false;
    bool finished_ = false;
    bool cutShort_ = false;
};

// A client's sink: whatever the peer calls it with stays within its buffers.
class CFuzzSink final : public ComObject<CFuzzSink, IEngineSink> {
public:
    HRESULT Reserved() override { return S_OK; }
    HRESULT OnFrame(uint8_t length, const uint8_t* frame, uint8_t* replyLength,
                    uint8_t* reply) override {
        uint8_t copy[kEngineBufferSize] = {};
        if (frame) std::memcpy(copy, frame, length);
        if (reply) {
            std::memset(reply, 0x5A, kEngineBufferSize);
            SetFrameChecksum(reply);
        }
        if (replyLength) *replyLength = reply ? reply[2] : 0;
        return S_OK;
    }
};

ComPtr<IUnknown>& EngineClass() {
    static ComPtr<IUnknown> factory;
    return factory;
}

ComPtr<IUnknown> LookupEngine(const CLSID& clsid, ConnKind) {
    return clsid == CLSID_Engine ? EngineClass() : ComPtr<IUnknown>();
}

// The engine serves the peer; afterwards frames go to whatever sinks it mapped.
void ServeEngine(CScriptTransport& transport, std::shared_ptr<Connection> conn,
                 fuzz::Input& replies) {
    engine::CModuleTable table;
    engine::CComServer server(table);
    // The bus behind the engine answers every request at once.
    engine_test::FakePort port;
    port.Answer(engine::BUS_OK, {0, 0, 4, 4});
    engine::ComServerSettings settings;
    settings.classContext = CLSCTX_INPROC_SERVER;
    FUZZ_CHECK(server.Start(port, settings), "the engine class does not register");
    EngineClass() = ComPtr<IUnknown>(server.ClassFactory());
    rpc::runtime::SetClassLookup(&LookupEngine);

    uint16_t addresses[4];
    for (uint16_t& address : addresses) address = replies.U16();
    FUZZ_CHECK(conn->StartServer(rpc::ServerAdmission{}), "the server connection does not start");
    FUZZ_CHECK(transport.WaitQuiet(*conn), "the server left a request unanswered");
    for (const uint16_t address : addresses) {
        if (conn->Dead()) break;
        uint8_t frame[kReplyBufferSize] = {};
        frame[0] = static_cast<uint8_t>(address >> 8);
        frame[1] = static_cast<uint8_t>(address);
        frame[2] = 12;
        SetFrameChecksum(frame);
        server.DistributeFrame(frame);
    }
    transport.Finish();
    conn->ShutdownAndJoin();
    EngineClass() = nullptr;
    server.Stop();
}

// A client calls the peer's engine with everything it has.
void CallEngine(CScriptTransport& transport, std::shared_ptr<Connection> conn) {
    if (FAILED(conn->StartClient(1000))) {
        transport.Open();
        transport.Finish();
        conn->ShutdownAndJoin();
        return;
    }
    {
        ComPtr<IClassFactory> factory;
        ComPtr<IEngineLink> link;
        ComPtr<IEngineProperties> properties;
        const ComPtr<CFuzzSink> sink = MakeCom<CFuzzSink>();
        if (SUCCEEDED(
                conn->GetClassObject(CLSID_Engine, IClassFactory::kIID, factory.ReceiveVoid())) &&
            factory)
            factory->CreateInstance(nullptr, IEngineLink::kIID, link.ReceiveVoid());
        if (link) {
            link->MapAddress(0x2001, MAP_SHARED, sink.Get());
            uint8_t frame[kEngineBufferSize] = {0x20, 0x01, 12, 0xF0, 0x02, 0x08, 0x14};
            SetFrameChecksum(frame);
            uint8_t replyLength = 0;
            uint8_t reply[kEngineBufferSize] = {};
            if (SUCCEEDED(link->Transact(12, frame, &replyLength, reply)))
                FUZZ_CHECK(replyLength <= kEngineBufferSize, "reply length");
            ModuleStatusWords words{};
            link->GetModuleStatus(0x2001, &words);
            uint32_t count = 0;
            std::vector<ModuleListEntry> entries(kModuleListCapacity);
            link->ListModules(0, &count, entries.data());
            link->QueryInterface(IEngineProperties::kIID, properties.ReceiveVoid());
        }
        if (properties) {
            char* text = nullptr;
            // Out parameters come whatever the result: the text is the caller's either way.
            (void)properties->GetProperties("*", &text);
            TaskFree(text);
        }
        // The peer may now call the sink it was given.
        transport.Open();
        FUZZ_CHECK(transport.WaitQuiet(*conn), "the client left a call-back unanswered");
        if (link) link->MapAddress(0, 0, nullptr);
    }
    transport.Finish();
    conn->ShutdownAndJoin();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetLogHook(nullptr);
    fuzz::Input in(data, size);
    const uint8_t mode = in.U8();
    const bool server = (mode & 1) != 0;
    std::vector<uint8_t> stream = in.Take(in.U16());
    fuzz::Input replies(data + (size - in.Left()), in.Left());
    auto owned = std::make_unique<CScriptTransport>(std::move(stream), replies,
                                                    server ? SIZE_MAX : 1, (mode & 2) == 0);
    CScriptTransport& transport = *owned;
    std::shared_ptr<Connection> conn =
        Connection::Create(std::move(owned), server, ConnKind::kLocal);
    if (server) {
        ServeEngine(transport, conn, replies);
    } else {
        CallEngine(transport, conn);
    }
    conn.reset();
    FlushRpc();
    return 0;
}
