// A module on the simulated bus, whatever its family: its address, points,
// pairs and memory, the frames it sends and the PC's requests it answers,
// and its time in reset. What only some families do lives beside it
// (dispense.cpp, keypad_startup.cpp, module_settings.cpp, printer_module.cpp).
#include "sim/sim_module.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "engineclient/bus_frame.h"
#include "platform/bytes/little_endian.h"

namespace sim {
namespace {

// Orders the modules put in reset, across every simulator of the process.
uint64_t NextResetOrder() {
    // Atomic, so simulators on different threads each get a distinct number; the first call
    // returns 1.
    static std::atomic<uint64_t> next{1};
    return next++;
}

// Space left for status text in one frame: the largest frame less two address bytes, the length
// byte and the checksum.
constexpr size_t kTextStatusMax = kFrameMaxLength - 4;  // address, length, checksum
constexpr uint8_t kKindTextPoll = 0x20;
// Requests() keeps at most this many heard requests, dropping the oldest first.
constexpr size_t kHeardRequestsKept = 10000;

// Point 2 with suffix "mv" gives "P2/mv".
std::string PointKey(int point, const char* suffix) {
    std::string key = "P";
    key += std::to_string(point);
    key += '/';
    key += suffix;
    return key;
}

}  // namespace

// Family defaults are laid down first, then values taken from the points, then the config's own
// settings, so the config wins over both; memory follows the same order, family then config.
CSimModule::CSimModule(CSimBus& bus, const FamilyInfo& family, const ModuleConfig& config,
                       uint16_t address)
    : bus_(bus),
      family_(family),
      type_(family.name),
      address_(address),
      kind_(config.status.value_or(family.status)),
      typeName_(config.typeName.value_or(family.name)),
      sphere_(config.sphere),
      silent_(config.silent),
      inReset_(false),
      burstDuplicate_(config.burstDuplicate),
      burstFF_(config.burstFF),
      burstAddress_(config.burstAddress),
      statusFlags_(config.statusFlags),
      bootReason_(config.bootReason),
      statusOnChange_(config.statusOnChange),
      bootedAt_(bus.Now()),
      ignoreAddress_(config.ignoreAddress),
      keypadOperator_(config.keypadOperator),
      clock_(config.clock),
      program_(config.program.substr(0, std::min(config.program.size(), kProgramMaxText))),
      programSilent_(config.programSilent) {
    status_ = config.statusBytes;
    points_ = config.points;
    // With no configured points, family.points points are made, each with both of its numbers
    // equal to its position, e.g. 3 points give {1,1}, {2,2}, {3,3}.
    if (points_.empty())
        for (int p = 1; p <= family.points; ++p) points_.push_back({p, p});
    open_.assign(points_.size(), false);
    for (const auto& s : family.settings) {
        SettingValue v;
        v.type = static_cast<uint8_t>(s.type);
        platform::WriteLe32(v.raw.data(), s.value);
        if (s.format) v.format = s.format;
        settings_[s.code] = v;
    }
    // Only the first four points have port settings; ports are numbered from 1.
    for (size_t i = 0; i < points_.size() && i < 4; ++i) {
        const int port = static_cast<int>(i) + 1;
        auto it = settings_.find(PortSetting(port, kPortTankIndex));
        if (it != settings_.end() && it->second.type == kSettingByte)  // a text on channels
            platform::WriteLe32(it->second.raw.data(), static_cast<uint32_t>(points_[i].tank));
        // operator[] creates the reel setting when the family did not define one, so every port
        // with a valve-open setting gets its reel index.
        if (IsReelPointLocked(port))
            platform::WriteLe32(settings_[PortSetting(port, kPortReelIndex)].raw.data(),
                                static_cast<uint32_t>(points_[i].reel));
    }
    if (auto it = settings_.find(kSettingSphere); it != settings_.end())
        platform::WriteLe32(it->second.raw.data(), static_cast<uint32_t>(sphere_));
    // Config settings go after the tank, reel and sphere writes, so an explicit value overrides
    // them.
    for (const auto& [code, value] : config.settings) settings_[code] = value;
    for (const auto& m : family.memory)
        for (size_t i = 0; i < m.bytes.size(); ++i)
            memory_[m.address + static_cast<uint32_t>(i)] = m.bytes[i];
    for (const auto& [addr, bytes] : config.memory)
        for (size_t i = 0; i < bytes.size(); ++i)
            memory_[addr + static_cast<uint32_t>(i)] = bytes[i];
    // Each point starts with an "mv" pair of "0"; SetPointOpenLocked keeps it in step with open_.
    for (size_t i = 0; i < points_.size(); ++i)
        pairs_.emplace_back(PointKey(static_cast<int>(i) + 1, "mv"), "0");
    for (const auto& [key, value] : family.pairs) pairs_.emplace_back(key, value);
    // Tank monitors report the volume each port's analog sensor measures; the
    // 410 models with analogue sensors also its reorder (alert) and stop
    // levels and the percent of its range.
    if (family.tankMonitor || family.analogue)
        for (size_t i = 0; i < points_.size(); ++i)
            pairs_.emplace_back(PointKey(static_cast<int>(i) + 1, "v"), "0.00");
    if (family.analogue)
        for (size_t i = 0; i < points_.size(); ++i)
            for (const char* key : {"rv", "sv", "p"})
                pairs_.emplace_back(PointKey(static_cast<int>(i) + 1, key), "0.00");
    // Goes through SetPairLocked, so a key the family already has is replaced, not added twice.
    for (const auto& [k, v] : config.pairs) SetPairLocked(k, v);
    if (config.transactions > 0 || !config.users.empty() || !config.fluids.empty() ||
        !config.tanks.empty()) {
        AddSeededLocked(config.transactions);
        for (const auto& [slot, user] : config.users) SetUserLocked(slot, user);
        for (const auto& [tank, name] : config.fluids) SetTankFluidLocked(tank, name);
        for (const auto& [tank, levels] : config.tanks) SetTankLevelsLocked(tank, levels);
    }
    // A module configured in reset takes a reset order and sends its first announcement one reply
    // delay after creation.
    if (config.inReset) {
        inReset_ = true;
        resetOrder_ = NextResetOrder();
        ScheduleAnnounce(bus_.Timing().replyDelay);
    }
    // Runs last, once every field above is set.
    BootLocked();
}

// ---- scripting -------------------------------------------------------------------

uint16_t CSimModule::Address() const {
    std::lock_guard lk(bus_.Mutex());
    return AddressLocked();
}

uint16_t CSimModule::ConfiguredAddress() const {
    std::lock_guard lk(bus_.Mutex());
    return address_;
}

void CSimModule::SetPointOpen(int point, bool open) {
    std::lock_guard lk(bus_.Mutex());
    SetPointOpenLocked(point, open);
    bus_.Wake();
}

bool CSimModule::PointOpen(int point) const {
    std::lock_guard lk(bus_.Mutex());
    return point >= 1 && static_cast<size_t>(point) <= open_.size() &&
           open_[static_cast<size_t>(point) - 1];
}

void CSimModule::SetPointOpenLocked(int point, bool open) {
    // Points are 1-based; one out of range is ignored.
    if (point < 1 || static_cast<size_t>(point) > open_.size()) return;
    const size_t i = static_cast<size_t>(point) - 1;
    const bool changed = open_[i] != open;
    open_[i] = open;
    SetPairLocked(PointKey(point, "mv"), open ? "1" : "0");
    if (i < 4) {
        // Each of the first four points owns status byte 4*i (bytes 0, 4, 8, 12), with bit 0 as
        // its open flag.
        uint8_t& b = status_[4 * i];
        b = static_cast<uint8_t>(open ? (b | 1) : (b & ~1));
    }
    // Unsolicited status goes out only on a real change, and only from a module set to report
    // changes, not old-style, and not in reset.
    if (changed && statusOnChange_ && kind_ != StatusKind::OldStyle && !inReset_)
        QueueStatusFrames(Nanos(0));
}

void CSimModule::SetSilent(bool silent) {
    std::lock_guard lk(bus_.Mutex());
    silent_ = silent;
}

void CSimModule::SetPair(const std::string& key, const std::string& value) {
    std::lock_guard lk(bus_.Mutex());
    SetPairLocked(key, value);
}

std::vector<std::pair<std::string, std::string>> CSimModule::Pairs() const {
    std::lock_guard lk(bus_.Mutex());
    return pairs_;
}

std::string CSimModule::TypeName() const {
    std::lock_guard lk(bus_.Mutex());
    return typeName_;
}

bool CSimModule::Reachable() const {
    std::lock_guard lk(bus_.Mutex());
    return !silent_ && !inReset_ && !Rebooting();
}

void CSimModule::SetPairLocked(const std::string& key, const std::string& value) {
    // A linear search keeps pairs in insertion order, which is also the order they appear in text
    // status frames.
    for (auto& [k, v] : pairs_)
        if (k == key) {
            v = value;
            return;
        }
    pairs_.emplace_back(key, value);
}

void CSimModule::SetStatusBytes(const std::array<uint8_t, 16>& status) {
    std::lock_guard lk(bus_.Mutex());
    status_ = status;
}

std::array<uint8_t, 16> CSimModule::StatusBytes() const {
    std::lock_guard lk(bus_.Mutex());
    return status_;
}

void CSimModule::DropRequests(const RequestDrop& drop) {
    std::lock_guard lk(bus_.Mutex());
    drop_ = drop;
}

int CSimModule::PendingDrops() const {
    std::lock_guard lk(bus_.Mutex());
    return drop_.count;
}

void CSimModule::DelayReplies(int count, Nanos late) {
    std::lock_guard lk(bus_.Mutex());
    lateReplies_ = count;
    lateBy_ = late;
}

bool CSimModule::TakeDrop(const std::vector<uint8_t>& f) {
    // A frame outside the selector or command filter leaves the counters alone; matching frames
    // use up `skip` before `count`, so skip 2 with count 1 drops the third matching request.
    if (drop_.count <= 0) return false;
    if (drop_.selector && BusFrame::Selector(f.data()) != *drop_.selector) return false;
    if (drop_.command && BusFrame::Command(f.data()) != *drop_.command) return false;
    if (drop_.skip > 0) {
        --drop_.skip;
        return false;
    }
    --drop_.count;
    return true;
}

std::vector<HeardRequest> CSimModule::Requests() const {
    std::lock_guard lk(bus_.Mutex());
    return {heard_.begin(), heard_.end()};
}

void CSimModule::InjectBadChecksum(int frames) {
    std::lock_guard lk(bus_.Mutex());
    badChecksums_ = frames;
}

void CSimModule::InjectStall(size_t afterBytes) {
    std::lock_guard lk(bus_.Mutex());
    stallAfter_ = afterBytes;
}

void CSimModule::InjectClaimOnSync() {
    std::lock_guard lk(bus_.Mutex());
    claimOnSync_ = true;
}

void CSimModule::HoldInReset(bool inReset) {
    std::lock_guard lk(bus_.Mutex());
    if (inReset_ == inReset) return;
    inReset_ = inReset;
    if (inReset_) {
        resetOrder_ = NextResetOrder();
        ScheduleAnnounce(Nanos(0));
    }
    bus_.Wake();
}

bool CSimModule::InReset() const {
    std::lock_guard lk(bus_.Mutex());
    return inReset_;
}

void CSimModule::SendStatusNow() {
    std::lock_guard lk(bus_.Mutex());
    if (kind_ != StatusKind::OldStyle) QueueStatusFrames(Nanos(0));
    bus_.Wake();
}

std::vector<uint8_t> CSimModule::ReadMemory(uint32_t address, size_t count) const {
    std::lock_guard lk(bus_.Mutex());
    return ReadMemoryLocked(address, count);
}

std::vector<uint8_t> CSimModule::ReadMemoryLocked(uint32_t address, size_t count) const {
    // Addresses never written read as zero.
    std::vector<uint8_t> out(count, 0);
    for (size_t i = 0; i < count; ++i) {
        auto it = memory_.find(address + static_cast<uint32_t>(i));
        if (it != memory_.end()) out[i] = it->second;
    }
    return out;
}

void CSimModule::WriteMemory(uint32_t address, const std::vector<uint8_t>& bytes) {
    std::lock_guard lk(bus_.Mutex());
    WriteMemoryLocked(address, bytes.data(), bytes.size());
}

void CSimModule::WriteMemoryLocked(uint32_t address, const uint8_t* bytes, size_t count) {
    // address + i wraps within 32 bits.
    for (size_t i = 0; i < count; ++i) memory_[address + static_cast<uint32_t>(i)] = bytes[i];
}

int CSimModule::RebootCount() const {
    std::lock_guard lk(bus_.Mutex());
    return reboots_;
}

int CSimModule::AnnouncementsAcknowledged() const {
    std::lock_guard lk(bus_.Mutex());
    return announcesAcked_;
}

// ---- sending ---------------------------------------------------------------------

bool CSimModule::Rebooting() const {
    return bus_.Now() < silentUntil_;
}

uint32_t CSimModule::UptimeSeconds() const {
    const auto now = bus_.Now();
    // During a reboot bootedAt_ lies ahead at the reboot's end, so uptime reads 0 until then.
    if (now < bootedAt_) return 0;
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(now - bootedAt_).count());
}

void CSimModule::Send(std::vector<uint8_t> frame, bool claim, Nanos delay) {
    // Only frames sent without a claim of their own are counted as replies.
    if (!claim) ++repliesQueued_;  // a reply rides on the PC's allocation
    bus_.QueueTx(MakeTx(std::move(frame), claim, delay));
}

std::shared_ptr<ModuleTx> CSimModule::MakeTx(std::vector<uint8_t> frame, bool claim, Nanos delay) {
    auto tx = std::make_shared<ModuleTx>();
    tx->owner = this;
    tx->source = AddressLocked();
    // Each pending injection spoils one frame of at least four bytes by flipping bits of its last
    // byte, the checksum.
    if (badChecksums_ > 0 && frame.size() >= 4) {
        --badChecksums_;
        frame.back() = static_cast<uint8_t>(frame.back() ^ 0x5A);
    }
    // A stall is used once: it moves onto this transmission and the module's setting resets.
    if (stallAfter_ != static_cast<size_t>(-1)) {
        tx->stallAfter = stallAfter_;
        stallAfter_ = static_cast<size_t>(-1);
    }
    tx->bytes = std::move(frame);
    tx->claim = claim;
    tx->notBefore = bus_.Now() + delay;
    return tx;
}

void CSimModule::Reply(std::vector<uint8_t> frame) {
    Nanos delay = bus_.Timing().replyDelay;
    // Each pending late reply adds lateBy_ to the usual delay once.
    if (lateReplies_ > 0) {
        --lateReplies_;
        delay += lateBy_;
    }
    Send(std::move(frame), false, delay);
}

std::vector<uint8_t> CSimModule::Checksummed(std::vector<uint8_t> f) {
    // The length byte is set to the frame's final size before the checksum, so callers must pass
    // the frame at its full length.
    f[BusFrame::kLength] = static_cast<uint8_t>(f.size());
    SetFrameChecksum(f.data());
    return f;
}

std::vector<uint8_t> CSimModule::Reply20(const uint8_t* data16) const {
    // Three header bytes with the address left zero, sixteen data bytes, then the checksum byte.
    std::vector<uint8_t> f(20, 0);
    std::memcpy(f.data() + 3, data16, 16);
    return Checksummed(std::move(f));
}

// Each status frame is its own claim; `answer` marks them as answers to a status request so they
// wait only for the claim gap.
void CSimModule::QueueStatusFrames(Nanos delay, bool answer) {
    for (auto& f : StatusFrames()) {
        auto tx = MakeTx(std::move(f), true, delay);
        tx->inSlot = answer;
        bus_.QueueTx(std::move(tx));
    }
}

std::vector<std::vector<uint8_t>> CSimModule::StatusFrames() const {
    std::vector<std::vector<uint8_t>> frames;
    const uint16_t addr = AddressLocked();
    // Binary layout: sink address, flags at 3, module address high byte first at 4 and 5, up to
    // eight type-name characters from 6, the sixteen status bytes from 14; the 36-byte form adds
    // uptime in seconds at 30 to 33 and the boot reason at 34.
    if (kind_ == StatusKind::Binary31 || kind_ == StatusKind::Binary36) {
        std::vector<uint8_t> f(kind_ == StatusKind::Binary31 ? 31 : 36, 0);
        BusFrame::PutAddress(f.data(), ADDRESS_STATUS_SINK1);
        f[3] = statusFlags_;
        f[4] = static_cast<uint8_t>(addr >> 8);
        f[5] = static_cast<uint8_t>(addr & 0xFF);
        for (size_t i = 0; i < 8 && i < typeName_.size(); ++i)
            f[6 + i] = static_cast<uint8_t>(typeName_[i]);
        std::memcpy(f.data() + 14, status_.data(), 16);
        if (kind_ == StatusKind::Binary36) {
            platform::WriteLe32(f.data() + 30, UptimeSeconds());
            f[34] = bootReason_;
        }
        frames.push_back(Checksummed(std::move(f)));
    } else if (kind_ == StatusKind::Text) {
        // Pairs accumulate at the PC, so a long report goes out in several frames,
        // each naming the module first.
        char head[16];
        // Four uppercase hex digits, e.g. address 0x01A2 gives ";a=01A2", seven characters.
        std::snprintf(head, sizeof head, ";a=%4.4X", addr);
        std::vector<std::string> items{std::string(";t=") + typeName_};
        for (const auto& [k, v] : pairs_) items.push_back(";" + k + "=" + v);
        std::string text = head;
        auto flush = [&] {
            // The PC reads any frame of 31 or 36 bytes as a binary one; a
            // trailing ';' (which starts no pair) moves a text frame off them.
            if (const size_t n = text.size() + 4; n == 31 || n == 36) text += ';';
            // The frame is three header bytes, the text and one final byte for the checksum, so a
            // 27-character text would make 31 bytes and gets the ';'.
            std::vector<uint8_t> f{0, 0, 0};
            BusFrame::PutAddress(f.data(), ADDRESS_STATUS_SINK2);
            f.insert(f.end(), text.begin(), text.end());
            f.push_back(0);
            frames.push_back(Checksummed(std::move(f)));
            text = head;
        };
        // An item too long even for a fresh frame is cut to fit after the head; otherwise a full
        // frame is flushed first, and since text is then just the head, the item always fits.
        for (auto item : items) {
            if (item.size() + std::strlen(head) > kTextStatusMax)
                item.resize(kTextStatusMax - std::strlen(head));
            if (text.size() + item.size() > kTextStatusMax) flush();
            text += item;
        }
        // The type item is always present, so at least one text frame always goes out.
        flush();
    }
    return frames;
}

// ---- receiving -------------------------------------------------------------------

bool CSimModule::OnPcFrame(const std::vector<uint8_t>& f, bool checksumOk) {
    // Returns true only for a request that was recorded, not dropped, and handled; bad checksums,
    // short frames and a rebooting or silent module are ignored.
    if (!checksumOk || f.size() < 4 || Rebooting() || silent_) return false;
    if (f[BusFrame::kKind] == kKindTextPoll) {
        // A text poll gets in-slot status from text modules not in reset, but reports false as no
        // request was handled.
        if (kind_ == StatusKind::Text && !inReset_) QueueStatusFrames(bus_.Timing().replyDelay, true);
        return false;
    }
    if (f[BusFrame::kKind] != FRAME_REQUEST || f.size() < kRequestOverhead) return false;
    HeardRequest heard;
    heard.selector = BusFrame::Selector(f.data());
    heard.command = BusFrame::Command(f.data());
    heard.length = f[BusFrame::kLength];
    // The payload runs from its offset up to but not including the checksum byte.
    heard.payload.assign(f.begin() + BusFrame::kPayload, f.end() - 1);
    // Dropped requests are still recorded, marked as dropped, before the drop takes effect.
    heard.dropped = TakeDrop(f);
    const bool dropped = heard.dropped;
    heard_.push_back(std::move(heard));
    if (heard_.size() > kHeardRequestsKept) heard_.pop_front();
    if (dropped) return false;
    HandleRequest(f);
    return true;
}

void CSimModule::HandleRequest(const std::vector<uint8_t>& f) {
    const uint8_t* p = f.data();
    const size_t n = f.size();
    // The 32-bit value is read only when the frame is long enough to hold one.
    const uint32_t value = n >= kRequest12Length ? BusFrame::Value32(p) : 0;
    if (BusFrame::IsRequest(p, CMD_READ_TYPE)) {
        if (typeName_.empty()) return;  // a ghost: answered the burst, nothing else
        uint8_t name[16] = {};
        std::memcpy(name, typeName_.data(), std::min<size_t>(16, typeName_.size()));
        Reply(Reply20(name));
        return;
    }
    if (BusFrame::IsRequest(p, CMD_SET_ADDRESS) && n == kRequest12Length) {
        uint8_t echo[16] = {};
        platform::WriteLe32(echo, value);
        Reply(Reply20(echo));  // from the old address, before the move
        // With ignoreAddress_ the module still acknowledges but keeps its address; either way the
        // address change ends reset.
        if (!ignoreAddress_) address_ = static_cast<uint16_t>(value);
        inReset_ = false;
        return;
    }
    // A module in reset answers only the type read and the address change above.
    if (inReset_) return;  // in reset only identification and the address change
    if (BusFrame::IsRequest(p, CMD_READ_STATUS)) {
        Reply(Reply20(status_.data()));
    } else if (BusFrame::IsRequest(p, CMD_READ_MEMORY) && n == kRequest12Length) {
        // Remembered as the target of the next memory write.
        lastRead_ = value;
        Reply(Reply20(ReadMemoryLocked(value, kMemoryBlockSize).data()));
    } else if (BusFrame::IsRequest(p, CMD_WRITE_MEMORY) && n == kRequest24Length) {
        // The request carries no address: it lands where the last read was.
        for (size_t i = 0; i < kMemoryBlockSize; ++i)
            memory_[lastRead_ + static_cast<uint32_t>(i)] = p[BusFrame::kPayload + i];
        Reply(Reply20(p + BusFrame::kPayload));
    } else if (BusFrame::IsRequest(p, CMD_REBOOT)) {
        RebootLocked();
    } else if (family_.ledDisplay && BusFrame::Command(p) == CMD_WRITE_SETTING &&
               BusFrame::Selector(p) == kLedRebootMenu && n == kRequest12Length &&
               value == kLedRebootValue) {
        RebootLocked();  // the displays restart through a menu entry
    } else if (BusFrame::IsRequest(p, CMD_PRINT) && n == kRequest24Length && family_.printer) {
        HandlePrint(p + BusFrame::kPayload);
    } else if (BusFrame::Selector(p) == kSelectorProgram && family_.programStore) {
        HandleProgram(f);
    } else if (BusFrame::IsRequest(p, CMD_FIND_RECORD) && n == kRequest12Length &&
               family_.store.capacity != 0) {
        Reply(FindRecordReply(value));
    } else if (n == kRequest24Length && HandleReelKeypad(p)) {
        // answered: the next screen of a point's keypad dialogue
    } else if (BusFrame::Command(p) == CMD_READ_SETTING && family_.store.capacity != 0 &&
               HandleFluidName(BusFrame::Selector(p))) {
        // answered: a tank's fluid name
    } else if (BusFrame::Command(p) == CMD_READ_SETTING &&
               BusFrame::Selector(p) != SELECTOR_SYSTEM) {
        HandleSetting(f, BusFrame::Selector(p), false);
    } else if (BusFrame::Command(p) == CMD_WRITE_SETTING &&
               BusFrame::Selector(p) != SELECTOR_SYSTEM) {
        HandleSetting(f, BusFrame::Selector(p), true);
    }
    // Anything else goes unanswered, as a module without that function would.
}

bool CSimModule::IsReelPointLocked(int port) const {
    return port >= 1 && port <= 4 && settings_.count(PortSetting(port, kPortValveOpenIndex)) != 0;
}

bool CSimModule::HandleReelKeypad(const uint8_t* f) {
    const uint16_t selector = BusFrame::Selector(f);
    const int port = selector >> 8;
    const auto page = static_cast<uint8_t>(selector & 0xFF);
    // The selector's high byte is the port and its low byte the page, e.g. 0x0203 means port 2,
    // page 3; the port must have a valve-open setting and a configured point.
    if (!IsReelKeypadPage(page) || !IsReelPointLocked(port) ||
        static_cast<size_t>(port) > points_.size())
        return false;
    const size_t i = static_cast<size_t>(port) - 1;
    std::array<uint8_t, 16> block{};
    std::memcpy(block.data(), f + BusFrame::kPayload, block.size());
    auto answer = reelKeypad_.Handle(AddressLocked(), {port, points_[i].reel, open_[i]}, page,
                                     BusFrame::Command(f), block);
    // A valve change from the keypad goes through SetPointOpenLocked, so the pair, status bit and
    // status-on-change follow it.
    if (answer.valve) SetPointOpenLocked(port, *answer.valve);
    Reply(std::move(answer.reply));
    return true;
}

void CSimModule::RebootLocked() {
    // The module is silent for rebootTime and its uptime counts from the reboot's end; then,
    // unless old-style or in reset, it sends status and boots again.
    ++reboots_;
    silentUntil_ = bus_.Now() + bus_.Timing().rebootTime;
    bootedAt_ = silentUntil_;
    bus_.ScheduleAt(silentUntil_, this, [this] {
        if (kind_ != StatusKind::OldStyle && !inReset_) QueueStatusFrames(Nanos(0));
        BootLocked();
    });
}

void CSimModule::OnStatusRequest(int rank) {
    // Only a reachable, non-old-style module answers; rank staggers the answers, e.g. rank 2 waits
    // replyDelay plus two staggers.
    if (Rebooting() || silent_ || inReset_ || kind_ == StatusKind::OldStyle) return;
    QueueStatusFrames(bus_.Timing().replyDelay + bus_.Timing().stagger * rank, true);
}

void CSimModule::OnBurst(int rank) {
    if (!AnswersBurst() || Rebooting()) return;
    // The burst is the address high byte, an optional 0xFF, then the low byte, using burstAddress_
    // when set in place of the real address.
    const uint16_t a = burstAddress_.value_or(address_);
    std::vector<uint8_t> bytes{static_cast<uint8_t>(a >> 8)};
    if (burstFF_) bytes.push_back(0xFF);
    bytes.push_back(static_cast<uint8_t>(a & 0xFF));
    // Rank 0 waits one burst stagger, rank 1 two, and so on; a duplicate follows half a stagger
    // later.
    const Nanos at = bus_.Timing().burstStagger * (rank + 1);
    auto queue = [&](Nanos delay) {
        // Built directly rather than through MakeTx, so checksum and stall injections never touch
        // a burst.
        auto tx = std::make_shared<ModuleTx>();
        tx->owner = this;
        tx->source = address_;
        tx->bytes = bytes;
        tx->notBefore = bus_.Now() + delay;
        bus_.QueueTx(std::move(tx));
    };
    queue(at);
    if (burstDuplicate_) queue(at + bus_.Timing().burstStagger / 2);
}

// ---- module in reset -------------------------------------------------------------

void CSimModule::ScheduleAnnounce(Nanos delay) {
    // Only one announcement is pending at a time, whether the constructor, HoldInReset or Announce
    // itself asked for it.
    if (announceScheduled_) return;
    announceScheduled_ = true;
    bus_.ScheduleAt(bus_.Now() + delay, this, [this] {
        announceScheduled_ = false;
        Announce();
    });
}

// A module held in reset tells the PC at 0xDFF2 with a type-read-shaped request
// and repeats it while it stays in reset; the PC acknowledges with 00 00 04 04.
void CSimModule::Announce() {
    // Once the module leaves reset, the repeating stops here.
    if (!inReset_) return;
    uint8_t f[kRequest12Length];
    BuildRequest12(f, ADDRESS_RESET_ANNOUNCE, CMD_READ_TYPE.selector, CMD_READ_TYPE.command, 0);
    auto ex = std::make_shared<PcExchange>();
    // The PC has five reply windows to answer; only a reply equal to kPcAck counts as
    // acknowledged.
    ex->timeout = bus_.Timing().replyWindow * 5;
    ex->onDone = [this](PcExchange& e) {
        if (e.reply == kPcAck) ++announcesAcked_;
    };
    auto tx = MakeTx(std::vector<uint8_t>(f, f + kRequest12Length), true, Nanos(0));
    tx->exchange = ex;
    bus_.QueueTx(std::move(tx));
    // The next announcement is set up whatever the answer; the scheduled callback cleared
    // announceScheduled_ before calling Announce, so this is not blocked.
    ScheduleAnnounce(bus_.Timing().resetAnnounce);
}

}  // namespace sim
