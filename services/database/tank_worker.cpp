/*
 * Runs a worker thread that copies analogue tank sensor volumes from the engine into the Stock
 * column of the Fluid table, and drives the pumps through CPumpControl. Run waits out the start
 * delay, reads the tanks that have a VTR address with ReadTankRows, then loops, pausing for the
 * pump update time at the start of each cycle. In the startup stage it counts down the delay loops
 * and repeats SensorPass until a pass has no failures, then switches to the running stage. There,
 * sensor passes and PNP array scans run on their own intervals and pumps are controlled in every
 * cycle. Pauses wait on stop_, and SensorPass checks it before each tank, so Stop ends the loop at
 * its next check.
 */
#include "services/database/tank_worker.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "platform/com/task_memory.h"
#include "platform/ini/ini.h"
#include "platform/odbc/connection.h"
#include "platform/sync/thread.h"
#include "platform/time/clock.h"
#include "services/database/validation/tank_level.h"
#include "services/database/service_link.h"
#include "support/log_writer.h"

namespace hubro {

namespace {

// The level types, as GetTankLevelType reports them, for which SensorPass copies a volume; tanks
// of any other type are skipped.
constexpr int kLevelAnalog = 2;
constexpr int kLevelDescretAnalog = 3;
// The pause after each database session and after the tank rows are read.
constexpr int64_t kDbPauseMs = 100;

// strtol gives 0 for text with no leading number and stops at the first character that is not a
// digit, so "12A" gives 12.
int DecimalOf(const std::string& text) {
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

// Values come from the VtrService section of the INI file; text with no leading number gives 0.
unsigned ReadUnsigned(const std::string& iniFile, const char* key, const char* def) {
    const std::string text = platform::Ini::GetString("VtrService", key, def, iniFile);
    return static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 10));
}

// A sensor value: a decimal number with '.' whatever the process locale.
std::optional<double> ParseVolume(const char* text) {
    if (!text) return std::nullopt;
    std::string_view s(text);
    while (!s.empty() && (s.front() == ' ' || s.front() == '+')) s.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Text that does not start with a number, or that parses to infinity or NaN, counts as no
    // reading. Characters after the number are ignored, so "12.5 l" reads as 12.5.
    if (ec != std::errc() || end == s.data() || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

TankWorkerSettings ReadTankWorkerSettings(const std::string& iniFile) {
    TankWorkerSettings s;
    s.startupDelayLoops = ReadUnsigned(iniFile, "StartupDelayLoops", "0");
    // Each interval has a floor: the analogue interval is at least 5 s, and the reel array and
    // pump intervals at least 1. AnalogueUpdateTime=2 becomes 5 s, that is 5000 ms.
    unsigned analogue = std::max(ReadUnsigned(iniFile, "AnalogueUpdateTime", "120"), 5u);
    unsigned reelArray = std::max(ReadUnsigned(iniFile, "ReelArrayUpdateTime", "2"), 1u);
    unsigned pumps = std::max(ReadUnsigned(iniFile, "PumpsUpdateTime", "3"), 1u);
    support::LogPrintfAsync('.', "       VtrS: Number of start up delay loops -> %u",
                            s.startupDelayLoops);
    support::LogPrintfAsync('.', "       VtrS: Analogue tank update time -> %u [s]", analogue);
    support::LogPrintfAsync('.', "       VtrS: Reel array update time -> %u [minutes]", reelArray);
    support::LogPrintfAsync('.', "       VtrS: Pump status update time -> %u [s]", pumps);
    s.analogueUpdateMs = static_cast<int64_t>(analogue) * 1000;
    // The reel array interval is given in minutes and the other two in seconds, so the default
    // reel array value of 2 becomes 120000 ms.
    s.reelArrayUpdateMs = static_cast<int64_t>(reelArray) * 60000;
    s.pumpsUpdateMs = static_cast<int64_t>(pumps) * 1000;
    return s;
}

int ReplicateAnalogVolume(platform::odbc::Connection& db,
                          const std::function<ComPtr<IEngineProperties>()>& connectProperties,
                          uint32_t address, int port, int tank, const std::string& stage) {
    // In the startup stage the log lines are indented by four spaces so that they nest under the
    // stage lines.
    const char* indent = stage == kStageStartup ? "    " : "";
    // A missing property callback and a callback that returns null both count as no engine
    // connection, and this tank fails.
    ComPtr<IEngineProperties> props = connectProperties ? connectProperties() : nullptr;
    if (!props) {
        support::LogPrintfAsync(
            '*', "%sReplicateAnalogVolume  stage[%8s] -> COM server -> e[No verbs connection]. -> FAILED",
            indent, stage.c_str());
        return 0;
    }
    char name[32];
    // The property name is the address as at least four upper-case hex digits, followed by the
    // 1-based port: address 0x1A2B with port 0 gives "1A2B/P1", and the query "1A2B/P1/v".
    std::snprintf(name, sizeof(name), "%4.4X/P%d", address, port + 1);
    const std::string query = std::string(name) + "/v";
    char* text = nullptr;
    const HRESULT hr = props->GetProperties(query.c_str(), &text);
    std::optional<double> volume;
    if (SUCCEEDED(hr)) volume = ParseVolume(text);
    // The returned text is freed whether or not it parsed, and the property interface is released
    // before the database write.
    platform::TaskFree(text);
    props.Reset();
    // A text that is no number is no reading: the stock is left as it is.
    if (!volume) {
        support::LogPrintfAsync('.',
                                "%sVtrS: ReplicateAnalogVolume stage[%8s] -> VTR %s -> e[GetVerbs volume "
                                "from VTR]. -> NO_REPLY_THIS_TIME",
                                indent, stage.c_str(), name);
        return 0;
    }
    // The volume is rounded to two decimals, so 1234.5678 becomes 1234.57.
    const double stock = std::round(*volume * 100.0) / 100.0;
    support::LogPrintfAsync('s', "%sVtrS: UPDATE Fluid SET Stock=%.2f WHERE TankNo='%d'", indent,
                            stock, tank);
    try {
        // The stock is bound as a parameter, and the tank number as decimal text.
        db.Execute("UPDATE Fluid SET Stock=? WHERE TankNo=?", {stock, std::to_string(tank)});
    } catch (const platform::odbc::DbError& e) {
        support::LogPrintfAsync(
            '*', "%sVtrS: ReplicateAnalogVolume stage[%8s] -> VTR %s -> e[CDBException] c[%d] t[%s].",
            indent, stage.c_str(), name, e.ReturnCode(), e.Text().c_str());
        return 0;
    }
    support::LogPrintfAsync('a',
                            "%sVtrS: ReplicateAnalogVolume stage[%8s] -> VTR %s ->TankNo[%d] stock "
                            "updated to [%.2f] -> Success",
                            indent, stage.c_str(), name, tank, stock);
    // The result is 1 only when a value was both read and written; every failure returns 0, and
    // SensorPass counts it.
    return 1;
}

CVtrWorkerThread::CVtrWorkerThread(TankWorkerParts parts) : parts_(std::move(parts)) {
    // When no level lookup is passed in, the database's GetTankLevelType is used; a caller may
    // pass its own.
    if (!parts_.levelType) {
        parts_.levelType = [](platform::odbc::Connection& db, int tank) {
            return static_cast<int>(GetTankLevelType(db, tank));
        };
    }
}

CVtrWorkerThread::~CVtrWorkerThread() {
    Stop();
}

void CVtrWorkerThread::Start() {
    // A running thread is left alone, so a second Start has no effect; the events are reset so
    // that a worker stopped earlier can be started again.
    if (thread_.joinable()) return;
    stop_.Reset();
    done_.Reset();
    thread_ = platform::StartThread("VtrWorkerThread", [this] {
        try {
            Run();
        } catch (const std::exception& e) {
            // An exception ends the thread but is logged; done_ is set on every way out, because
            // both catch clauses fall through to it.
            support::LogPrintf('*', "VtrS: Thread -> e[%s]", e.what());
        } catch (...) {
            support::LogPrintf('*', "VtrS: Thread -> e[unexpected failure]");
        }
        done_.Set();
    });
}

void CVtrWorkerThread::Stop() {
    // stop_ is set before the join so that any Pause in progress wakes, and the join does not wait
    // out a full interval.
    stop_.Set();
    if (thread_.joinable()) thread_.join();
}

bool CVtrWorkerThread::Pause(int64_t ms) {
    // This sleeps on the stop event; Run and ReadTankRows return as soon as it answers false.
    return platform::SleepMs(ms, &stop_);
}

bool CVtrWorkerThread::ReadTankRows(std::vector<VtrTankRow>& rows) {
    support::LogPrintfAsync('z', "    VtrS: Thread init");
    std::optional<platform::odbc::Connection> db;
    try {
        // If the connection cannot be opened the worker ends, because Run returns when this
        // function gives false.
        db.emplace(parts_.connectionText);
    } catch (const platform::odbc::DbError& e) {
        support::LogPrintfAsync('*', "    VtrS: Thread Init Connect DB -> e[CDBException] c[%d] t[%s]",
                                e.ReturnCode(), e.Text().c_str());
        return false;
    }
    static constexpr char kQuery[] =
        "SELECT TankNo,TankType,VTRAddress,VTRPort,SolenoidDelay FROM Fluid WHERE VTRAddress IS "
        "NOT NULL AND VTRAddress <> '' ORDER BY TankNo ASC";
    support::LogPrintfAsync('s', "    VtrS: %s", kQuery);
    // Each row keeps its tank type and address text beside it for the log line written after
    // filtering.
    std::vector<std::pair<VtrTankRow, std::pair<std::string, std::string>>> read;
    try {
        auto rs = db->Query(kQuery);
        while (rs.Next()) {
            VtrTankRow r;
            r.tank = DecimalOf(rs.Get("TankNo"));
            const std::string addressText = rs.Get("VTRAddress");
            // VTRAddress is hex text, so "1A2B" gives 0x1A2B, and text that is not hex gives 0.
            r.address = static_cast<uint32_t>(std::strtoul(addressText.c_str(), nullptr, 16));
            // The table counts ports from 1 and they are kept 0-based here; ReplicateAnalogVolume
            // adds the 1 back in the property name.
            r.port = DecimalOf(rs.Get("VTRPort")) - 1;
            r.delaySeconds = DecimalOf(rs.Get("SolenoidDelay"));
            read.push_back({r, {rs.Get("TankType"), addressText}});
        }
    } catch (const platform::odbc::DbError& e) {
        support::LogPrintfAsync('*', "       VtrS: Thread Init Query DB -> e[CDBException] c[%d] t[%s]",
                                e.ReturnCode(), e.Text().c_str());
        support::LogPrintfAsync('.', "Start      : On start configuration parameters -> Done");
        return false;
    }
    db->Close();
    if (read.empty()) {
        Pause(kDbPauseMs);
        support::LogPrintfAsync('.',
                                "    VtrS:   Thread Init Query DB -> t[No tanks using VTR found. "
                                "Terminating VTR worker thread]");
        support::LogPrintfAsync('.', "Start: On start configuration parameters -> Done");
        return false;
    }
    if (!Pause(kDbPauseMs)) return false;
    support::LogPrintfAsync('t', "VtrS: dwarraysz -> GetSize -> [%d]", static_cast<int>(read.size() * 4));
    support::LogPrintfAsync('t', "VtrS: dwarraysz -> Changing");
    // Rows whose address text parsed to 0 are dropped, so an address that is not hex leaves its
    // tank out.
    std::erase_if(read, [](const auto& r) { return r.first.address == 0; });
    support::LogPrintfAsync('t', "VtrS: dwarraysz -> Changed");
    support::LogPrintfAsync('t', "VtrS: dwarraysz -> OK");
    if (read.empty()) {
        support::LogPrintfAsync('.',
                                "       VtrS:   Thread Init Query DB -> t[No tanks using VTR found. "
                                "Terminating VTR worker thread]");
        support::LogPrintfAsync('.', "Start: On start configuration parameters -> Done");
        return false;
    }
    // Rows are appended only after the list has passed every check, so a false return leaves
    // `rows` as it was.
    for (const auto& [r, texts] : read) {
        support::LogPrintfAsync('.',
                                "       VtrS: Tank[%d] Type[%s] Address[%d] Port[%d] SolenoidDelay[%d]",
                                r.tank, texts.first.c_str(), DecimalOf(texts.second), r.port + 1,
                                r.delaySeconds);
        rows.push_back(r);
    }
    return true;
}

int CVtrWorkerThread::SensorPass(const std::vector<VtrTankRow>& rows, const std::string& stage) {
    // The startup stage logs a different text with a different indentation.
    const bool startup = stage == kStageStartup;
    std::optional<platform::odbc::Connection> db;
    try {
        db.emplace(parts_.connectionText);
    } catch (const platform::odbc::DbError& e) {
        if (startup)
            support::LogPrintfAsync('*',
                                    "    VtrS: Thread Loop ReplicateAnalogVolume stage[%8s] Connect DB -> "
                                    "e[CDBException] c[%d] t[%s]",
                                    stage.c_str(), e.ReturnCode(), e.Text().c_str());
        else
            support::LogPrintfAsync('*',
                                    "VtrS: Tank array iteration stage[%8s] Connect DB -> e[CDBException] "
                                    "c[%d] t[%s]",
                                    stage.c_str(), e.ReturnCode(), e.Text().c_str());
        // -1 means the pass did not run or was stopped, which Run treats differently from a count
        // of failed tanks.
        return -1;
    }
    int failures = 0;
    for (const VtrTankRow& r : rows) {
        // stop_ is checked before each tank, so a Stop during a long pass returns without touching
        // the remaining tanks.
        if (stop_.IsSet()) return -1;
        const int type = parts_.levelType(*db, r.tank);
        support::LogPrintfAsync('t', "%sVtrS: TankNo[%d] GetTankLevelType -> %d", startup ? "    " : "",
                                r.tank, type);
        // A tank whose level type is neither analogue kind is skipped, and does not count as a
        // failure.
        if (type != kLevelAnalog && type != kLevelDescretAnalog) continue;
        if (!ReplicateAnalogVolume(*db, parts_.connectProperties, r.address, r.port, r.tank, stage))
            ++failures;
    }
    db->Close();
    Pause(kDbPauseMs);
    // The count of analogue tanks whose volume could not be read or stored; 0 means every analogue
    // tank was updated.
    return failures;
}

void CVtrWorkerThread::Run() {
    support::LogPrintfAsync('i', "       VtrS: The connection string for the database is [%s].",
                            parts_.connectionText.c_str());
    // Stop can cut the start delay short, which ends the thread before any database access.
    if (!Pause(parts_.startDelayMs)) return;
    std::vector<VtrTankRow> rows;
    if (!ReadTankRows(rows)) return;
    // The settings are read only once tank rows exist, so a site without VTR tanks logs none of
    // them.
    TankWorkerSettings settings = ReadTankWorkerSettings(parts_.iniFile);
    support::LogPrintfAsync('.', "Start      : On start configuration parameters -> Done");

    // The pump controller gets Pause and the stop check as callbacks, so its own waits also end on
    // Stop.
    CPumpControl pumps({parts_.connectEngine, [this](int64_t ms) { return Pause(ms); },
                        [this] { return stop_.IsSet(); }});
    std::string stage = kStageStartup;
    unsigned delayLoops = settings.startupDelayLoops;
    // Neither has happened yet: both run in the first running cycle.
    std::optional<int64_t> lastSensorPass;
    std::optional<int64_t> lastScan;

    for (;;) {
        support::LogPrintfAsync('.', "VtrS: Stage[%8s].", stage.c_str());
        if (delayLoops > 0)
            support::LogPrintfAsync('.',
                                    "    VtrS: Start up delay loops to give all modules time to report in "
                                    "-> remaining[%3u].",
                                    delayLoops);
        // Every cycle, in both stages, starts with the pump update pause, which sets the pace of
        // the loop.
        if (!Pause(settings.pumpsUpdateMs)) return;
        if (stage == kStageStartup) {
            if (delayLoops > 0) {
                --delayLoops;
                if (delayLoops == 0)
                    support::LogPrintfAsync('.', "    VtrS: Start up delay loops -> completed.");
                else
                    support::LogPrintfAsync('.', "    VtrS: Start up delay loops -> remaining[%3u].",
                                            delayLoops);
                // Each delay loop costs one pump interval. With 3 loops and a 3 s pump interval,
                // the first sensor pass follows the fourth pause, about 12 s after the tank rows
                // were read.
                continue;
            }
            support::LogPrintfAsync('z', "    VtrS: Replicate tank sensors stage[%8s].", stage.c_str());
            // A failed tank or a failed connection keeps the worker in the startup stage, and the
            // pass is repeated in the next cycle; no pumps are controlled until a pass succeeds.
            if (SensorPass(rows, stage) != 0) continue;
            stage = kStageRunning;
            support::LogPrintfAsync('.', "VtrS: Stage[%8s].", stage.c_str());
        } else {
            const int64_t now = platform::NowMs();
            // lastSensorPass is set before the pass runs, so a pass with failures is not retried
            // until the interval has passed again. A pass that returns -1 skips the scan and the
            // pump control of this cycle.
            if (!lastSensorPass || now - *lastSensorPass > settings.analogueUpdateMs) {
                support::LogPrintfAsync('z', "VtrS: Replicate tank sensors stage[%8s],", stage.c_str());
                lastSensorPass = now;
                if (SensorPass(rows, stage) < 0) continue;
            }
            // lastScan moves only when GetPNPArray succeeds, so a failed scan is tried again in
            // the next cycle.
            if (!lastScan || platform::NowMs() - *lastScan > settings.reelArrayUpdateMs) {
                if (pumps.GetPNPArray()) {
                    support::LogPrintfAsync('z', "VtrS: Get PNP Array          stage[%8s].",
                                            stage.c_str());
                    lastScan = platform::NowMs();
                    pumps.AssignSolenoidDelays(rows);
                }
            }
            support::LogPrintfAsync('z', "VtrS: Control pumps          stage[%8s].", stage.c_str());
            pumps.ControlPumps(rows, stage);
        }
        support::LogPrintfAsync('x', "VtrS: LastSensorUpdateTime [%lld]",
                                static_cast<long long>(lastSensorPass.value_or(0)));
    }
}

std::unique_ptr<IServiceWorker> StartTankWorker(const CServiceContext& context) {
    TankWorkerParts parts;
    parts.connectionText = context.connectionText;
    parts.iniFile = context.iniFile;
    // The real engine connections are bound as callbacks, and the worker calls them whenever it
    // needs a connection.
    parts.connectEngine = [] { return ConnectEngine(nullptr); };
    parts.connectProperties = [] { return ConnectEngineProperties(); };
    auto worker = std::make_unique<CVtrWorkerThread>(std::move(parts));
    // The thread is started before the worker is returned; destroying the returned pointer stops
    // the thread and joins it.
    worker->Start();
    return worker;
}

}  // namespace hubro
