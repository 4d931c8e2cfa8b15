// One module on the simulated bus: answers the PC's requests with the reply
// shapes the PC relies on, reports its status, answers detection bursts, prints,
// keeps settings and memory, and runs the dispensing road.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "sim/family.h"
#include "sim/keypad_operator.h"
#include "sim/reel_keypad.h"
#include "sim/sim_bus.h"
#include "sim/sim_types.h"

namespace sim {

class CSimModule {
public:
    CSimModule(CSimBus& bus, const FamilyInfo& family, const ModuleConfig& config,
               uint16_t address);

    // ---- scripting (any thread) ----
    uint16_t Address() const;
    // The address it answers at outside reset (the same as Address() then).
    uint16_t ConfiguredAddress() const;
    const std::string& Type() const { return type_; }
    void SetPointOpen(int point, bool open);  // point 1..4; valve bit and P<n>/mv
    bool PointOpen(int point) const;
    void SetPaper(PaperState state);
    void SetSilent(bool silent);
    void SetPair(const std::string& key, const std::string& value);
    std::vector<std::pair<std::string, std::string>> Pairs() const;  // the text status's, in order
    std::string TypeName() const;  // what CMD_READ_TYPE answers ("" for a ghost)
    // Answers the PC now: not silent, not held in reset, not rebooting.
    bool Reachable() const;
    // The 16 status bytes of binary status frames and status reads. Text
    // modules report pairs instead (SetPair); a change goes out with the next
    // status request, or at once after SendStatusNow.
    void SetStatusBytes(const std::array<uint8_t, 16>& status);
    std::array<uint8_t, 16> StatusBytes() const;
    // Leaves requests unanswered (replaces any drop still pending).
    void DropRequests(const RequestDrop& drop);
    int PendingDrops() const;
    // Its next `count` replies go out `late` after their usual time (a module
    // that answers after the PC has given up).
    void DelayReplies(int count, Nanos late);
    // How many replies it has put on the line so far: a PC that finds none in its
    // window can tell a dropped request from a reply still under way.
    int RepliesQueued() const { return repliesQueued_.load(); }
    void InjectBadChecksum(int frames);  // the next `frames` frames it sends carry a wrong checksum
    void InjectStall(size_t afterBytes);  // its next frame stops after that many bytes
    // Its next question or record claims the line as the PC's next 0xFF between
    // frames arrives: its own 0xFF goes first and the PC's lands on the frame's
    // first byte, as when a module claims just as the PC writes its sync.
    void InjectClaimOnSync();
    void HoldInReset(bool inReset);       // answers at 0xDFF0 and announces at 0xDFF2
    bool InReset() const;
    void SendStatusNow();                       // one status frame, as after a change
    std::vector<std::string> Receipts() const;  // finished receipts (a piece with a NUL ends one)
    std::string PendingReceipt() const;
    std::vector<uint8_t> ReadMemory(uint32_t address, size_t count) const;
    void WriteMemory(uint32_t address, const std::vector<uint8_t>& bytes);
    std::optional<SettingValue> Setting(uint16_t code) const;
    void SetSetting(uint16_t code, const SettingValue& value);
    uint32_t SettingNumber(uint16_t code) const;  // the first 4 raw bytes, little-endian
    uint32_t Outputs() const { return SettingNumber(kSettingOutputs); }
    int RebootCount() const;
    int AnnouncementsAcknowledged() const;
    // Every request heard, oldest first (the latest 10000).
    std::vector<HeardRequest> Requests() const;
    // The logic program of a module that keeps one; nothing when it has none
    // or answers no program requests.
    std::optional<std::string> Program() const;
    // Replaces it (cut to the 250 characters a load reply carries).
    void SetProgram(const std::string& text);

    // Keypads in their test start-up (memory byte 4 = 2 and bytes 8-11 =
    // 99 99 01 00 at a boot) ask 0x9999 for their screen. Queue throws
    // std::invalid_argument for a text over 16 characters.
    void QueueKeypadInput(const KeypadInput& input);
    KeypadScreen Keypad() const;

    // Printer modules' clock (read with selector 0x0006): fixed, or none to
    // follow the PC's local wall clock.
    void SetClock(std::optional<uint32_t> moduleTime);
    uint32_t ModuleTime() const;

    // Printer modules: the transaction ring, the user table and the tank
    // table's fluid names. std::invalid_argument for any other module, a
    // slot outside the user table or a tank other than 1 to 8.
    // Stores the transaction under the next number and returns that number.
    uint32_t AddTransaction(const PrinterTransaction& transaction);
    // Adds `count` seeded transactions; returns the next number after them.
    uint32_t AddSeededTransactions(int count);
    // Moves the store's counter alone, as a module whose store was cleared
    // or that went on counting; the records stay where they are.
    void SetNextTransactionNumber(uint32_t next);
    uint32_t NextTransactionNumber() const;
    void SetUser(int slot, const PrinterUser& user);
    void SetTankFluid(int tank, const std::string& name);
    // The volumes of tank 1 to 8 (the record's first 16 bytes; the name stays).
    void SetTankLevels(int tank, const PrinterTankLevels& levels);
    // The reports the module was asked to print, oldest first.
    std::vector<PrinterReportRequest> Reports() const;

    // Runs the dispensing road on the calling thread (a worker the simulator
    // owns). A keypad reports its menu function busy meanwhile.
    DispenseResult RunDispense(const DispenseSpec& spec, std::stop_token stop);

    // ---- bus thread, lock held ----
    uint16_t AddressLocked() const { return inReset_ ? 0xDFF0 : address_; }
    // Where it answers outside reset: the address it was configured with or
    // was last given, kept while it is held in reset.
    uint16_t ConfiguredAddressLocked() const { return address_; }
    // The address is its own now or once it leaves reset: no other module may take it.
    bool HoldsAddressLocked(uint16_t a) const { return AddressLocked() == a || address_ == a; }
    // Of the modules held in reset, the one put there first answers at 0xDFF0
    // (an operator resets one module at a time); lower is earlier.
    uint64_t ResetOrderLocked() const { return resetOrder_; }
    bool InResetLocked() const { return inReset_; }
    StatusKind Kind() const { return kind_; }
    size_t PointCountLocked() const { return points_.size(); }
    // A frame from the PC completed on the line. True when this module is its
    // addressee and will answer (the line keeps other claims out meanwhile).
    bool OnPcFrame(const std::vector<uint8_t>& frame, bool checksumOk);
    // The PC asked every module to report; `rank` orders the answers by address.
    void OnStatusRequest(int rank);
    // The PC started a detection burst; `rank` orders old-style answers.
    void OnBurst(int rank);
    bool AnswersBurst() const { return kind_ == StatusKind::OldStyle && !inReset_; }

private:
    // Power-on or the end of a reboot's silence.
    void BootLocked();
    void ScheduleKeypadPoll(Nanos delay);
    void KeypadPoll(uint64_t generation);
    // A printer command written with value 1: the store, users or jobs emptied.
    void RunPrinterCommandLocked(uint16_t code);
    uint32_t ModuleTimeLocked() const;
    void Reply(std::vector<uint8_t> frame);
    void Send(std::vector<uint8_t> frame, bool claim, Nanos delay);
    // A transmission with the armed faults (wrong checksum, stall) applied.
    std::shared_ptr<ModuleTx> MakeTx(std::vector<uint8_t> frame, bool claim, Nanos delay);
    // The frame with its length byte and checksum set.
    static std::vector<uint8_t> Checksummed(std::vector<uint8_t> f);
    std::vector<uint8_t> Reply20(const uint8_t* data16) const;
    std::vector<uint8_t> SettingReply(uint16_t code, const SettingValue* value) const;
    void HandleRequest(const std::vector<uint8_t>& f);
    // True when the pending drop swallows this request (and counts it).
    bool TakeDrop(const std::vector<uint8_t>& f);
    void HandleSetting(const std::vector<uint8_t>& f, uint16_t code, bool write);
    // Silent for the reboot time, counted, then reporting again.
    void RebootLocked();
    // A point with the reel items and valve codes (ports 1 to 4).
    bool IsReelPointLocked(int port) const;
    // A 24-byte request on a page of a reel point's keypad dialogue: answered.
    bool HandleReelKeypad(const uint8_t* frame);
    void HandlePrint(const uint8_t* piece);
    // The find reply for record n: the record's first bytes, or 00 00 04 04.
    std::vector<uint8_t> FindRecordReply(uint32_t n) const;
    // A read of selector 0x2802 + 16 * t: tank t's fluid name as a typed
    // setting reply; false when the selector names no tank of the table.
    bool HandleFluidName(uint16_t selector);
    // A load or save of the logic program (selector 0x0810).
    void HandleProgram(const std::vector<uint8_t>& f);
    // A 410 channel's area item reads and writes its float in memory.
    std::optional<uint32_t> AreaMemoryOf(uint16_t code) const;
    SettingValue WithAreaLocked(uint16_t code, SettingValue v) const;
    const PrinterStore& RequirePrinter() const;
    uint32_t NextTransactionNumberLocked() const;
    void WriteMemoryLocked(uint32_t address, const uint8_t* bytes, size_t count);
    uint32_t AddTransactionLocked(const PrinterTransaction& transaction);
    void AddSeededLocked(int count);
    void SetUserLocked(int slot, const PrinterUser& user);
    void SetTankFluidLocked(int tank, const std::string& name);
    void SetTankLevelsLocked(int tank, const PrinterTankLevels& levels);
    // Claims of the module's own; an answer to the PC's status request or text
    // poll goes in its slot, whatever state the line is in.
    void QueueStatusFrames(Nanos delay, bool answer = false);
    std::vector<std::vector<uint8_t>> StatusFrames() const;
    void SetPairLocked(const std::string& key, const std::string& value);
    void SetPointOpenLocked(int point, bool open);
    void ScheduleAnnounce(Nanos delay);
    void Announce();
    bool Rebooting() const;
    std::vector<uint8_t> ReadMemoryLocked(uint32_t address, size_t count) const;
    uint32_t UptimeSeconds() const;
    // Sends `frame` to the PC and waits for its reply; nullopt on time-out or stop.
    std::optional<std::vector<uint8_t>> ExchangeLocked(BusLock& lock,
                                                       std::vector<uint8_t> frame, Nanos timeout,
                                                       std::stop_token& stop);
    DispenseResult DispenseLocked(BusLock& lock, const DispenseSpec& spec,
                                  std::stop_token& stop);
    std::optional<uint32_t> Validate(BusLock& lock,
                                     const std::vector<uint8_t>& frame, const DispenseSpec& spec,
                                     DispenseResult& result, std::stop_token& stop);

    CSimBus& bus_;
    const FamilyInfo& family_;
    const std::string type_;
    uint16_t address_;
    StatusKind kind_;
    std::string typeName_;
    int sphere_;
    std::vector<PointConfig> points_;
    std::vector<bool> open_;
    std::vector<std::pair<std::string, std::string>> pairs_;
    std::array<uint8_t, 16> status_{};
    std::map<uint16_t, SettingValue> settings_;
    std::map<uint32_t, uint8_t> memory_;  // sparse; unwritten bytes read as 0
    uint32_t lastRead_ = 0;               // a block write lands here
    PaperState paper_ = PaperState::Ok;
    std::vector<std::string> receipts_;
    std::string pendingReceipt_;
    bool silent_;
    bool inReset_;
    uint64_t resetOrder_ = 0;
    bool burstDuplicate_, burstFF_;
    std::optional<uint16_t> burstAddress_;
    uint8_t statusFlags_;
    uint8_t bootReason_;
    bool statusOnChange_;
    int badChecksums_ = 0;
    RequestDrop drop_;
    size_t stallAfter_ = static_cast<size_t>(-1);
    bool claimOnSync_ = false;
    int lateReplies_ = 0;
    std::atomic<int> repliesQueued_{0};
    Nanos lateBy_{0};
    TimePoint bootedAt_;
    TimePoint silentUntil_{};
    int reboots_ = 0;
    int announcesAcked_ = 0;
    bool announceScheduled_ = false;
    bool ignoreAddress_;
    std::deque<HeardRequest> heard_;
    CKeypadOperator keypadOperator_;
    KeypadScreen keypadScreen_;
    uint64_t keypadGeneration_ = 0;  // a boot ends the polls of the one before
    std::optional<uint32_t> clock_;
    std::vector<PrinterReportRequest> reports_;
    std::string program_;
    bool programSilent_;
    CReelKeypad reelKeypad_;
};

}  // namespace sim
