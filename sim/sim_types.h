// Shared value types of the bus simulator: timing, the recording, module
// configuration and dispense scripts.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim {

using SimClock = std::chrono::steady_clock;
using TimePoint = SimClock::time_point;
using Nanos = std::chrono::nanoseconds;

// Every delay of the line and the modules. Real() is the hardware's 19200 baud
// (10 bits per byte: 520.8 us); Accelerated() keeps every ordering and bound the
// engine relies on (replies well inside its 50 ms window) but moves bytes ~25x faster.
struct SimTiming {
    Nanos byte{520833};               // one byte on the line
    Nanos replyDelay{2000000};        // a module's turnaround after a request to it
    Nanos claimGap{5000000};          // silence a module waits for before it claims the line
    // The silence that ends the receive state the line is in, which a module
    // waits for before it claims (never less than claimGap): after a 0xFF, or
    // a frame to a module address; after a frame to the PC; after a detection
    // burst (the 60 ms that end it and the 300 ms of the state after it; a
    // frame that starts within the 60 ms is taken for answers to the burst).
    // They are the PC's own receive waits, the same at either speed.
    Nanos syncSilence{50000000};
    Nanos replySilence{10000000};
    Nanos burstSilence{360000000};
    Nanos stagger{20000000};          // spacing of broadcast answers, per rank of address
    Nanos burstStagger{2000000};      // spacing of old-style answers to a detection burst
    Nanos frameGap{40000000};         // silence that ends an unfinished frame or a burst
    // The PC's wait between a frame's bytes: it cuts a frame whose next byte
    // is later. The same at either speed.
    Nanos byteLimit{50000000};
    Nanos replyWindow{60000000};      // how long the addressee of a request owns the line
    Nanos stallHold{100000000};       // how long a stalled module keeps CTS low
    Nanos rebootTime{1000000000};     // a rebooting module is silent this long
    Nanos resetAnnounce{3000000000};  // a module in reset repeats its announcement
    Nanos keypadPoll{300000000};      // a keypad in its test start-up asks 0x9999 again
    Nanos profileDelay{30000000};     // building a level profile delays the reply (< 50 ms)

    static SimTiming Real() { return SimTiming{}; }
    static SimTiming Accelerated() {
        SimTiming t;
        t.byte = Nanos(20000);
        t.replyDelay = Nanos(300000);
        t.claimGap = Nanos(1000000);
        t.stagger = Nanos(3000000);
        t.burstStagger = Nanos(300000);
        t.frameGap = Nanos(20000000);
        t.replyWindow = Nanos(60000000);
        t.stallHold = Nanos(30000000);
        t.rebootTime = Nanos(100000000);
        t.resetAnnounce = Nanos(500000000);
        t.keypadPoll = Nanos(50000000);
        t.profileDelay = Nanos(10000000);
        return t;
    }
};

// Who put a byte on the line.
constexpr int kSourcePc = -1;
constexpr int kSourcePhantom = -2;  // injected raw bytes
constexpr int kSourceCollision = -3;

// kFlagStall marks no byte: a frame (a module's or the PC's) stopped there,
// paused longer than the PC waits between a frame's bytes, and every station
// cut it.
enum LineFlags : uint8_t {
    kFlagNone = 0,
    kFlagFramingError = 1,
    kFlagCollision = 2,
    kFlagStall = 4,
};

// One byte of the recording. `source` is a module's address, or kSource*.
struct LineByte {
    int64_t ns = 0;  // since the simulator started
    uint8_t byte = 0;
    uint8_t flags = 0;
    int source = kSourcePc;
};

// One frame the line saw complete (or, with complete = false, cut short).
struct LineFrame {
    int64_t startNs = 0;
    int64_t endNs = 0;
    std::vector<uint8_t> bytes;
    int source = kSourcePc;
    bool complete = false;
    bool checksumOk = false;
    bool stalled = false;  // cut by a pause of the line (kFlagStall)
    uint16_t Address() const {
        return bytes.size() >= 2 ? static_cast<uint16_t>(bytes[0] << 8 | bytes[1]) : 0;
    }
};

// How a module reports its status.
enum class StatusKind {
    Binary31,  // 31-byte binary frames
    Binary36,  // 36-byte binary frames with uptime and boot reason
    Text,      // key=value text frames
    OldStyle,  // no frames of its own: found by the detection burst, polled
};

// Value types of a typed (57-byte) setting reply.
enum SettingType : uint8_t {
    kSettingRaw = 0,  // 16 raw bytes (texts); a typed read of it is refused by the PC
    kSettingByte = 1,
    kSettingWord = 2,
    kSettingHexWord = 4,
    kSettingFloat = 7,
    kSettingBcd = 10,
};

// How a module answers a request for one setting: with its value, as a code it
// does not know (code 0xFFFF echoed), or not at all.
enum class SettingAnswer { Value, Unknown, Silent };

struct SettingValue {
    uint8_t type = kSettingWord;
    std::array<uint8_t, 16> raw{};  // little-endian value, or text
    std::string format = "%.2f";    // the printf format a float reply carries
    SettingAnswer answer = SettingAnswer::Value;
};

// One dispense point of a reel host (or the single point of a keypad road).
struct PointConfig {
    int tank = 0;
    int reel = 0;
};

enum class PaperState { Ok, PaperOut, Offline };

// Requests a module hears but leaves unanswered, as if they had been lost on
// the line: the next `count` request frames addressed to it. With a selector
// and command only requests of that kind count, and the first `skip` of them
// are still answered.
struct RequestDrop {
    RequestDrop() = default;
    explicit RequestDrop(int n) : count(n) {}
    int count = 0;
    std::optional<uint16_t> selector;
    std::optional<uint8_t> command;
    int skip = 0;
};

// A request frame a module heard addressed to it (checksum good, not
// rebooting or silent), in the order heard; `dropped` when a drop swallowed it.
struct HeardRequest {
    uint16_t selector = 0;
    uint8_t command = 0;
    uint8_t length = 0;            // the frame's length byte
    std::vector<uint8_t> payload;  // the bytes between the command and the checksum
    bool dropped = false;
};

// Who works a keypad in its test start-up: nobody but the queued inputs, or
// an operator who follows the test's screens (Enter on the start screen,
// "159." on the input screen).
enum class KeypadOperatorMode { None, Auto };

// One input queued for the keypad operator: Enter, another key, or a text
// typed and confirmed with Enter.
struct KeypadInput {
    enum Kind { Enter, Key, Type } kind = Enter;
    std::string text;  // Type: at most 16 characters
};

// What a keypad in its test start-up shows: the last reply it took.
struct KeypadScreen {
    bool polling = false;   // in its test start-up, asking 0x9999
    uint16_t selector = 0;  // carried back in its next request
    uint8_t further = 0;
    std::string line1, line2;  // 16 characters each (zero bytes as sent)
};

// One transaction a printer module keeps in its ring store.
struct PrinterTransaction {
    uint32_t moduleTime = 0;  // seconds since 1970 on the module's local clock; 0 = not set
    std::string job;          // the job text, at most 16 characters
    uint16_t user = 0;        // the operator's employee number
    uint8_t tank = 0;
    uint8_t reel = 0;
    double dispensed = 0.0;
    double requested = 0.0;
};

// The volumes of one record of a printer module's tank table, in litres
// (packed BCD with two decimals in the module); the name is the tank's fluid.
struct PrinterTankLevels {
    double maximum = 0.0;
    double stock = 0.0;
    double reorder = 0.0;
    double stop = 0.0;
};

// A report a printer module was asked to print: a write of one of its report
// menus (0x0220 all, 0x0221/0x2211 first and last transaction number, 0x0222
// job number, 0x0223 employee number).
struct PrinterReportRequest {
    uint16_t code = 0;
    uint32_t value = 0;  // the first four bytes written, little-endian
    std::string text;    // 0x0222: the bytes written up to the first zero (the job number)
};

// One entry of a printer module's user table.
struct PrinterUser {
    uint16_t employee = 0;
    std::string name;  // at most 8 characters
};

struct ModuleConfig {
    std::string type;                  // family name, e.g. "KVNX310"
    std::optional<uint16_t> address;   // default: the family's first free address
    std::optional<StatusKind> status;  // default: the family's
    std::optional<std::string>
        typeName;  // what CMD_READ_TYPE answers; default the family name; "" = no answer (ghost)
    int sphere = 1;
    std::vector<PointConfig> points;  // default: the family's point count, tank = point number
    std::map<std::string, std::string> pairs;         // extra text-status pairs
    std::map<uint16_t, SettingValue> settings;        // overrides of the family's settings
    std::map<uint32_t, std::vector<uint8_t>> memory;  // initial memory contents
    std::array<uint8_t, 16> statusBytes{};  // binary frames and status reads (bytes 14-29)
    bool silent = false;                   // answers nothing (a ghost that answered the burst only)
    bool inReset = false;                  // held in reset: answers at 0xDFF0, announces at 0xDFF2
    bool burstDuplicate = false;           // old-style: answers a burst twice
    bool burstFF = false;                  // old-style: a 0xFF between its two address bytes
    std::optional<uint16_t> burstAddress;  // old-style: answers the burst with this pair instead
    uint8_t statusFlags = 0x80;  // binary frames: flag byte (bit 7 valid, bits 0-2 ts/sl/rtc)
    uint8_t bootReason = 0;
    bool statusOnChange = true;  // sends a status frame when a valve opens or closes
    bool ignoreAddress = false;  // answers the address change but stays at its address
    KeypadOperatorMode keypadOperator = KeypadOperatorMode::None;
    std::optional<uint32_t> clock;  // printers: a fixed module time; none: the local clock
    // Printer modules: seeded transactions in the ring at start, the user
    // table by slot (0 first), the fluid names and the volumes of the tank
    // table (tank 1 first).
    int transactions = 0;
    std::map<int, PrinterUser> users;
    std::map<int, std::string> fluids;
    std::map<int, PrinterTankLevels> tanks;
    // Modules that keep a logic program (PLC I/O, tank monitors, reel hosts):
    // its text at start (lines end in CR LF), or none at all: the module then
    // answers neither a load nor a save.
    std::string program;
    bool programSilent = false;
};

// The questions a dispense asks before the valve opens.
enum class JobCheck { None, Job, JobWithTank };
enum class TankCheck { None, Bcd, Float };

struct DispenseSpec {
    int point = 1;             // 1..4
    std::string pin = "1234";  // empty: no user validation
    std::string job = "WO-1";
    JobCheck jobCheck = JobCheck::Job;
    TankCheck tankCheck = TankCheck::Bcd;
    std::optional<int> tank;    // default: the point's tank
    std::optional<int> reel;    // default: the point's reel
    std::optional<int> sphere;  // default: the module's sphere
    double requested = 10.0;    // litres
    double dispensed = 10.0;
    // The record's float volume as a faulty module sends it (a non-number,
    // an infinity, a negative value); none: `dispensed`.
    std::optional<float> dispensedFloat;
    bool floatVolume = true;  // record volume format 1 (float) or BCD
    uint8_t stopCode = 0;
    uint8_t preselect = 0;
    uint8_t afterrun = 0;
    int64_t valveOpenMs = 200;
    int64_t replyTimeoutMs = 3000;  // per attempt, from the end of the request frame
    int retries = 2;                // repeats after the first attempt
    bool sendRecord = true;
};

enum class DispenseOutcome {
    Done,
    RefusedUser,
    RefusedJob,
    RefusedTank,
    NoReply,
    RecordNotAcknowledged,
    Stopped
};

struct DispenseResult {
    DispenseOutcome outcome = DispenseOutcome::Stopped;
    uint32_t userResult = 0;
    std::vector<std::vector<uint8_t>>
        requests;  // every validation frame sent (first attempts and repeats)
    std::vector<std::vector<uint8_t>> replies;  // every reply accepted
    std::vector<uint8_t> record;                // the 63-byte transaction record
    int attempts = 0;                           // frames sent in all
    int recordSends = 0;                        // copies of the record sent
    // From the record's first copy handed to the line to its acknowledgement,
    // in milliseconds of the bus clock; -1 when none came.
    int64_t recordAckMs = -1;
};

const char* OutcomeName(DispenseOutcome o);
// The 63-byte transaction record to the database service that ends the
// dispense (the user as its validation answered, the point's tank and reel,
// the module's sphere), checksummed.
std::vector<uint8_t> TransactionRecord(const DispenseSpec& spec, uint32_t userResult, int tank, int sphere,
                                       int reel);

}  // namespace sim
