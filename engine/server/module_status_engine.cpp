#include "engine/server/module_status_engine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/link/bus_port.h"
#include "engine/link/frame_distribution.h"
#include "engine/server/module_table.h"
#include "engine/server/text_status_words.h"
#include "engineclient/bus_frame.h"
#include "engineclient/engine_link.h"
#include "engineclient/engine_service_link.h"
#include "platform/bytes/little_endian.h"
#include "platform/sync/thread.h"
#include "platform/time/clock.h"
#include "support/log_writer.h"

namespace engine {
namespace {

constexpr uint8_t kBinaryShort = 31;
constexpr uint8_t kBinaryLong = 36;
constexpr uint8_t kFlagsValid = 0x80;
constexpr size_t kTypeOffset = 6;
constexpr size_t kTypeLength = 8;
constexpr size_t kStatusOffset = 14;
constexpr int64_t kMaxDivisor = 1000;

std::string Hex4(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%4.4X", value);
    return text;
}

// The module's text as the log shows it: a control character from the bus
// must not start a line of its own.
std::string Printable(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = '?';
    }
    return out;
}

// A sink on this engine keeps the line for a module's frames to the address
// (the database service's 0x2999): whatever a record there came from (a
// module's frame that fell into a detection burst, a status text naming it),
// no module sits there, and a poll would reach the sink, whose answer would go
// to whichever module holds the line then. A poll goes to the low 16 bits of
// a record's address.
bool KeptForASink(uint32_t address) {
    return IsKeepAllocationMapped(static_cast<uint16_t>(address));
}

void LogOffline(CModuleRecord& record) {
    if (record.SetOffline()) support::LogPrintf('m', "Module offline addr[%4.4X]", record.Address());
}

// The bookkeeping keys every report updates: how it reports ("N" binary,
// "V" text), when it last did on the engine's clock, and how often.
void NoteUpdate(CModuleRecord& record, int64_t now, bool text) {
    ++record.updateCount;
    record.lastUpdate = now;
    if (!text) record.SetProperty("pnpt", "N");
    record.SetProperty("pnpltc", std::to_string(record.lastUpdate));
    record.SetProperty("pnpnu", std::to_string(record.updateCount));
    if (text) record.SetProperty("pnpt", "V");
}

// The frame callback of both status links.
void StatusFrameCallback(void* context, const uint8_t* frame, uint8_t* reply) {
    if (reply) reply[2] = 0;
    if (!context) return;
    try {
        static_cast<CModuleStatusEngine*>(context)->OnStatusFrame(frame, reply);
    } catch (const std::exception& e) {
        // Nothing may escape into the engine's distribution.
        support::LogPrintf('*', "ModuleStatusEngine: t[status frame not taken] e[%s]", e.what());
    } catch (...) {
        support::LogWrite('*', "ModuleStatusEngine: t[status frame not taken]");
    }
}

}  // namespace

ModuleStatusTimes ModuleStatusTimes::Divided(int64_t divisor) const {
    ModuleStatusTimes t = *this;
    if (divisor <= 1) return t;
    for (int64_t* period : {&t.startDelayMs, &t.cycleMs, &t.statusRequestMs, &t.detectionMs, &t.binaryOfflineMs,
                            &t.oldOfflineMs, &t.disconnectMs, &t.textPollMs})
        *period = std::max<int64_t>(1, *period / divisor);
    t.textPollMs = std::max<int64_t>(1000, t.textPollMs);
    return t;
}

ModuleStatusTimes ModuleStatusTimesFromEnvironment() {
    const char* value = std::getenv("VANTOR_TEST_STATUS_TIME_DIVISOR");
    if (!value || !*value) return {};
    char* end = nullptr;
    const long long divisor = std::strtoll(value, &end, 10);
    if (*end != '\0' || divisor < 2 || divisor > kMaxDivisor) return {};
    return ModuleStatusTimes{}.Divided(divisor);
}

CModuleStatusEngine::CModuleStatusEngine(CModuleTable& table) : table_(table) {}

CModuleStatusEngine::~CModuleStatusEngine() { Stop(); }

void CModuleStatusEngine::Start(CBusPort& port, std::string iniFile, const ModuleStatusTimes& times) {
    if (Running()) return;
    port_ = &port;
    iniFile_ = std::move(iniFile);
    times_ = times;
    startMs_ = platform::NowMs();
    cycles_ = 0;
    detectionPutOffSince_.reset();
    putOffTold_ = false;
    stop_.Reset();
    thread_ = platform::StartThread("ModuleStatusEngine Thread", [this] { ThreadMain(); });
}

void CModuleStatusEngine::Stop() {
    if (!Running()) return;
    {
        // No table operation is left half done.
        CModuleTable::Lock lock = table_.Acquire();
    }
    stop_.Set();
    thread_.join();
    thread_ = {};
    // Also when the thread ended early.
    table_.Clear();
    port_ = nullptr;
}

void CModuleStatusEngine::ForgetAllModules() {
    CModuleTable::Lock lock = table_.Acquire();
    table_.Clear();
    lastStatusRequest_.reset();
    lastDetection_.reset();
    ++forgetGeneration_;
}

bool CModuleStatusEngine::RefusalLogDue(std::optional<int64_t>& lastLogged, int64_t now) {
    if (lastLogged && now >= *lastLogged && now - *lastLogged < kRefusalLogIntervalMs) return false;
    lastLogged = now;
    return true;
}

bool CModuleStatusEngine::StopBefore(int64_t deadlineMs) {
    // The deadline itself: turned into a timeout and back, a clock moved in
    // between would put it off by as much.
    return platform::WaitAnyUntil({&stop_}, deadlineMs) == 0;
}

void CModuleStatusEngine::ThreadMain() {
    if (StopBefore(startMs_ + times_.startDelayMs)) return;
    EngineServiceLink links[2];
    const uint32_t addresses[2] = {ADDRESS_STATUS_SINK1, ADDRESS_STATUS_SINK2};
    for (int i = 0; i < 2; ++i) {
        links[i].context = this;
        // Exclusive: tools that watch status frames map them shared.
        if (!links[i].Register(nullptr, &StatusFrameCallback, addresses[i], 0, iniFile_))
            support::LogPrintf('*', "ModuleStatusEngine address[%4.4X] t[Status frames are not received]",
                               addresses[i]);
    }
    {
        CModuleTable::Lock lock = table_.Acquire();
        lastStatusRequest_.reset();
        lastDetection_.reset();
    }
    IssueStatusRequests();
    // Each deadline is taken before the cycle counts, so a test that moves a
    // fake clock once it sees the count never moves it past an unseen deadline.
    int64_t next = platform::NowMs() + times_.cycleMs;
    ++cycles_;
    while (!StopBefore(next)) {
        for (EngineServiceLink& link : links) link.Ping();
        RunCycle();
        next = platform::NowMs() + times_.cycleMs;
        ++cycles_;
    }
    for (EngineServiceLink& link : links) link.Stop();
    table_.Clear();
}

void CModuleStatusEngine::RunCycle() {
    const PollChoice choice = AgeModules();
    if (choice.oldModule) ReadOldStatus(*choice.oldModule);
    if (choice.textModule) RequestTextStatus(*choice.textModule);
    IssueStatusRequests();
}

CModuleStatusEngine::PollChoice CModuleStatusEngine::AgeModules() {
    PollChoice choice;
    const int64_t now = platform::NowMs();
    CModuleTable::Lock lock = table_.Acquire();
    std::vector<uint32_t> gone;
    for (ModuleKind kind : {ModuleKind::Binary, ModuleKind::Old}) {
        table_.ForEach([&](const CModuleRecord& r) {
            if (r.Kind() == kind && now - r.lastUpdate > times_.disconnectMs) gone.push_back(r.Address());
        });
    }
    for (uint32_t address : gone) {
        support::LogPrintf('m', "Module disconnected addr[%4.4X]", address);
        table_.DestroyModule(address);
    }
    std::vector<uint32_t> silent;
    const CModuleRecord* oldest = nullptr;
    const CModuleRecord* nextText = nullptr;
    table_.ForEach([&](const CModuleRecord& r) {
        const int64_t age = now - r.lastUpdate;
        switch (r.Kind()) {
            case ModuleKind::Binary:
                if (age > times_.binaryOfflineMs) silent.push_back(r.Address());
                break;
            case ModuleKind::Old:
                if (age > times_.oldOfflineMs) silent.push_back(r.Address());
                // The last one in table order on ties. One that is never
                // polled would stay the oldest and starve the others.
                if (KeptForASink(r.Address())) break;
                if (!oldest || r.lastUpdate <= oldest->lastUpdate) oldest = &r;
                break;
            case ModuleKind::Text:
                // The first one in table order on ties.
                if (KeptForASink(r.Address())) break;
                if (!nextText || r.nextTextPoll < nextText->nextTextPoll) nextText = &r;
                break;
        }
    });
    for (uint32_t address : silent) LogOffline(*table_.FindModule(address));
    if (oldest) choice.oldModule = oldest->Address();
    if (nextText && now / 1000 >= nextText->nextTextPoll) choice.textModule = nextText->Address();
    return choice;
}

void CModuleStatusEngine::IssueStatusRequests() {
    bool requestDue = false;
    bool detectionDue = false;
    uint64_t generation = 0;
    {
        const int64_t now = platform::NowMs();
        CModuleTable::Lock lock = table_.Acquire();
        requestDue = !lastStatusRequest_ || now - *lastStatusRequest_ > times_.statusRequestMs;
        detectionDue = !lastDetection_ || now - *lastDetection_ > times_.detectionMs;
        generation = forgetGeneration_;
    }
    if (requestDue) {
        if (ComPtr<IEngineLink> engine = ConnectEngine(nullptr, iniFile_)) {
            uint8_t request[4] = {ADDRESS_STATUS_REQUEST >> 8, ADDRESS_STATUS_REQUEST & 0xFF, 4, 0};
            SetFrameChecksum(request);
            uint8_t replyLength = 0;
            engine->Transact(sizeof request, request, &replyLength, nullptr);
        }
        CModuleTable::Lock lock = table_.Acquire();
        if (generation == forgetGeneration_) lastStatusRequest_ = platform::NowMs();
    }
    if (detectionDue) DetectOldModules(generation);
}

void CModuleStatusEngine::DetectOldModules(uint64_t generation) {
    if (!port_) return;
    // The port waits for the line no longer than a cycle, and not at all for
    // the modules' answers: ageing, polls and status requests go on.
    const OldPnpScan scan = port_->ScanOldPnp(&stop_, times_.cycleMs);
    if (stop_.IsSet()) return;
    const int64_t now = platform::NowMs();
    if (scan == OldPnpScan::PutOff) {
        // Still due: the next cycle tries again.
        if (!detectionPutOffSince_) detectionPutOffSince_ = now;
        if (!putOffTold_ && now - *detectionPutOffSince_ >= times_.detectionMs) {
            putOffTold_ = true;
            support::LogPrintf('P', "Net: old PNP not issued: the status answers went on for [%d] ms",
                               static_cast<int>(now - *detectionPutOffSince_));
        }
        return;
    }
    detectionPutOffSince_.reset();
    putOffTold_ = false;
    CModuleTable::Lock lock = table_.Acquire();
    if (generation == forgetGeneration_) lastDetection_ = now;
    for (int i = 0; i < port_->OldPnpCount(); ++i) {
        const ModuleListEntry& entry = port_->OldPnpEntry(i);
        if (table_.FindModule(entry.address)) continue;
        CModuleRecord& record = table_.CreateModule(entry.address, ModuleKind::Old);
        record.SetProperty("t", std::string(entry.type, strnlen(entry.type, sizeof entry.type)));
        record.lastUpdate = now;
    }
}

bool CModuleStatusEngine::ReadOldStatus(uint32_t address) {
    if (KeptForASink(address)) return false;
    ComPtr<IEngineLink> engine = ConnectEngine(nullptr, iniFile_);
    HRESULT result = platform::E_UNEXPECTED;
    uint8_t replyLength = 0;
    uint8_t reply[kReplyBufferSize] = {};
    if (engine) {
        uint8_t request[kRequest12Length];
        BuildRequest12(request, static_cast<uint16_t>(address), CMD_READ_STATUS.selector, CMD_READ_STATUS.command, 0);
        result = engine->Transact(sizeof request, request, &replyLength, reply);
        // Released before the table lock: releasing takes the client-list lock.
        engine.Reset();
    }
    CModuleTable::Lock lock = table_.Acquire();
    // Forgotten meanwhile (rescan): the answer belongs to nobody.
    CModuleRecord* record = table_.FindModule(address);
    if (!record) return false;
    if (FAILED(result) || replyLength < 20) {
        LogOffline(*record);
        return false;
    }
    std::memcpy(record->status.bytes.data(), reply + 3, record->status.bytes.size());
    record->lastUpdate = platform::NowMs();
    return true;
}

void CModuleStatusEngine::RequestTextStatus(uint32_t address) {
    if (KeptForASink(address)) return;
    ComPtr<IEngineLink> engine = ConnectEngine(nullptr, iniFile_);
    if (!engine) return;
    {
        CModuleTable::Lock lock = table_.Acquire();
        if (CModuleRecord* record = table_.FindModule(address))
            record->nextTextPoll = platform::NowMs() / 1000 + times_.textPollMs / 1000;
    }
    uint8_t poll[kTextPollLength];
    BuildTextPoll(poll, static_cast<uint16_t>(address));
    uint8_t replyLength = 0;
    engine->Transact(sizeof poll, poll, &replyLength, nullptr);
}

void CModuleStatusEngine::OnStatusFrame(const uint8_t* frame, uint8_t* reply) {
    if (reply) reply[2] = 0;
    if (!frame) return;
    const uint8_t length = frame[BusFrame::kLength];
    if (length == kBinaryShort || length == kBinaryLong)
        OnBinaryFrame(frame, length);
    else if (length >= 4 && frame[BusFrame::kKind] == ';')
        OnTextFrame(frame, length);
}

void CModuleStatusEngine::OnBinaryFrame(const uint8_t* frame, uint8_t length) {
    const uint32_t address = (static_cast<uint32_t>(frame[4]) << 8) | frame[5];
    const char* typeBytes = reinterpret_cast<const char*>(frame + kTypeOffset);
    const std::string type(typeBytes, strnlen(typeBytes, kTypeLength));
    const uint8_t flags = frame[BusFrame::kKind];
    const int64_t now = platform::NowMs();

    CModuleTable::Lock lock = table_.Acquire();
    CModuleRecord* record = table_.FindModule(address);
    if (!record) record = &table_.CreateModule(address, ModuleKind::Binary);
    std::memcpy(record->status.bytes.data(), frame + kStatusOffset, record->status.bytes.size());
    // Set pair by pair: a type name from the bus never splits into pairs of its own.
    record->SetProperty("a", Hex4(address));
    record->SetProperty("t", type);
    if (flags & kFlagsValid) {
        record->SetProperty("ts", (flags & 0x01) ? "1" : "0");
        record->SetProperty("sl", (flags & 0x02) ? "1" : "0");
        record->SetProperty("rtc", (flags & 0x04) ? "1" : "0");
    }
    if (length == kBinaryLong) {
        record->SetProperty("ut", std::to_string(platform::ReadLe32(frame + 30)));
        record->SetProperty("br", std::to_string(frame[34]));
    }
    NoteUpdate(*record, now, false);
}

void CModuleStatusEngine::OnTextFrame(const uint8_t* frame, uint8_t length) {
    // A copy: the frame goes on unchanged to whoever else watches it.
    char copy[kReplyBufferSize] = {};
    std::memcpy(copy, frame, length);
    copy[length - 1] = '\0';
    const std::string text(copy + BusFrame::kKind);
    const std::string shown = text.empty() ? std::string() : Printable(std::string_view(text).substr(1));
    support::LogPrintfAsync('v', "sz[%d] v[%s]", length, shown.c_str());

    uint32_t address = 0;
    for (const auto& [key, value] : ParsePropertyText(text)) {
        if (key == "a") address = ParseHex(value);
    }
    if (address == 0) return;
    const int64_t now = platform::NowMs();

    CModuleTable::Lock lock = table_.Acquire();
    CModuleRecord* record = table_.FindModule(address);
    if (!record) {
        // Text-status records never age out: a line carrying ever new
        // addresses must not grow the table for ever.
        if (table_.CountModules(ModuleKind::Text) >= kMaxTextModules) {
            if (RefusalLogDue(modulesRefusedLogged_, now))
                support::LogPrintf('*',
                                   "ModuleStatusEngine addr[%4.4X] t[Module refused: at most %zu text-status modules]",
                                   address, kMaxTextModules);
            return;
        }
        record = &table_.CreateModule(address, ModuleKind::Text);
    }
    if (record->ApplyProperties(text) > 0 && RefusalLogDue(keysRefusedLogged_, now))
        support::LogPrintf('*', "ModuleStatusEngine addr[%4.4X] t[New keys refused: at most %zu keys a module]",
                           address, kMaxModuleKeys);
    NoteUpdate(*record, now, true);
    if (auto bytes = DeriveTextStatusWords(record->Properties())) record->status.bytes = *bytes;
}

}  // namespace engine
