#pragma once
// The module status engine: keeps the engine's module table up to date from
// the bus. Current modules report themselves with status frames to 0xDF01
// (binary) and 0xDF02 (text); older ones are found by the port's detection
// burst and polled. A thread of its own asks every module to report every
// 15 s, polls one old-style module per second and text-status modules every
// 300 s, runs a detection every 60 s, and marks silent modules offline and
// finally forgets them. A detection the port puts off (the modules' answers
// still coming, the line not had within a cycle) holds none of that up: it is
// tried again in each later cycle. An address a sink of this engine keeps the
// line for (the database service's) is never polled.
//
// The engine talks to the bus only as an in-process client of its own COM
// class. The module-table lock is never held across a bus request or while a
// client object is created or released: distribution holds the client-list
// lock and then waits for the table lock, and the serial port allocates no
// request while a received frame waits for distribution.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "platform/sync/event.h"

namespace engine {

class CBusPort;
class CModuleTable;

// Text-status modules the table keeps; a status text with a new address is
// refused beyond them (binary and old-style records age out and are always
// taken).
inline constexpr size_t kMaxTextModules = 1024;
// A refusal (of a module or of a module's new keys) is logged at most this often.
inline constexpr int64_t kRefusalLogIntervalMs = 60000;

// The status engine's periods and ages, in milliseconds of the platform clock.
struct ModuleStatusTimes {
    int64_t startDelayMs = 250;
    int64_t cycleMs = 1000;
    int64_t statusRequestMs = 15000;  // status request to 0xDF00
    int64_t detectionMs = 60000;      // old-style detection burst
    int64_t binaryOfflineMs = 25000;  // binary-status module silent: offline
    int64_t oldOfflineMs = 35000;     // old-style module silent: offline
    int64_t disconnectMs = 60000;     // binary or old-style module silent: forgotten
    int64_t textPollMs = 300000;      // text poll of each text-status module

    // Every period divided by divisor (at least 1 ms each; the text poll at
    // least 1 s, since its due time is kept in seconds).
    ModuleStatusTimes Divided(int64_t divisor) const;
};

// The engine's times. End-to-end tests run the engine program on the real
// clock and shorten them with $VANTOR_TEST_STATUS_TIME_DIVISOR (2 to 1000);
// any other value keeps the defaults.
ModuleStatusTimes ModuleStatusTimesFromEnvironment();

class CModuleStatusEngine {
public:
    explicit CModuleStatusEngine(CModuleTable& table);
    ~CModuleStatusEngine();  // stops
    CModuleStatusEngine(const CModuleStatusEngine&) = delete;
    CModuleStatusEngine& operator=(const CModuleStatusEngine&) = delete;

    // Starts the thread ("ModuleStatusEngine Thread") on this port, which must
    // stay open until Stop returns. iniFile: the system INI file the engine
    // clients read. Harmless when running.
    void Start(CBusPort& port, std::string iniFile, const ModuleStatusTimes& times = ModuleStatusTimesFromEnvironment());
    // Ends a detection in progress, joins the thread, releases the status
    // links and empties the table. Harmless when not running.
    void Stop();
    bool Running() const { return thread_.joinable(); }

    // For the module list's rescan, from any thread: empties the table and
    // clears the times of the last status request and detection, so that the
    // next cycle asks every module again and runs a detection.
    void ForgetAllModules();

    // The parts of the thread, public so that tests can drive them alone.
    //
    // The callback of both status links (the distributing thread). Reads the
    // frame only; reply byte 2 is set to 0 (the status engine never replies).
    void OnStatusFrame(const uint8_t* frame, uint8_t* reply);
    // The status request and the detection, when each is due.
    void IssueStatusRequests();
    // Forgets and marks offline the silent modules, and chooses what to poll.
    struct PollChoice {
        std::optional<uint32_t> oldModule;   // the old-style module heard from least recently
        std::optional<uint32_t> textModule;  // the text-status module whose text poll is due
    };
    PollChoice AgeModules();
    // CMD_READ_STATUS to an old-style module; true when it answered and its
    // status was taken. No answer (or no engine) marks it offline. An address
    // a sink of this engine keeps the line for is not asked (false).
    bool ReadOldStatus(uint32_t address);
    // Asks a text-status module for a text status frame and schedules its next
    // poll; not an address a sink of this engine keeps the line for.
    void RequestTextStatus(uint32_t address);

    // Completed cycles of the thread (the start counts as the first).
    uint64_t CycleCount() const { return cycles_.load(); }
    const ModuleStatusTimes& Times() const { return times_; }

private:
    void ThreadMain();
    void RunCycle();
    void OnBinaryFrame(const uint8_t* frame, uint8_t length);
    void OnTextFrame(const uint8_t* frame, uint8_t length);
    void DetectOldModules(uint64_t generation);
    // True when a refusal of this kind may be logged now (under the table lock).
    bool RefusalLogDue(std::optional<int64_t>& lastLogged, int64_t now);
    // Waits on the stop event until the deadline; true when stopped.
    bool StopBefore(int64_t deadlineMs);

    CModuleTable& table_;
    CBusPort* port_ = nullptr;
    std::string iniFile_;
    ModuleStatusTimes times_;
    int64_t startMs_ = 0;

    // Under the table lock: when the last status request and detection went
    // out (nothing: due; a detection counts once its burst went, or once the
    // port had nothing to detect), and how often the table was forgotten.
    std::optional<int64_t> lastStatusRequest_;
    std::optional<int64_t> lastDetection_;
    uint64_t forgetGeneration_ = 0;
    // Under the table lock: when a refused module and refused keys were last logged.
    std::optional<int64_t> modulesRefusedLogged_;
    std::optional<int64_t> keysRefusedLogged_;

    // The status thread's own: since when the port has put the due detection
    // off, and whether that was logged once it lasted a whole detection period.
    std::optional<int64_t> detectionPutOffSince_;
    bool putOffTold_ = false;

    std::atomic<uint64_t> cycles_{0};
    platform::Event stop_{true};
    std::jthread thread_;
};

}  // namespace engine
