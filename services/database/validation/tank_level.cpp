/*
 * Judges a tank's level from its Fluid row and its level sensor. TankType is read as flag
 * characters: a first '1' marks a waste tank and a third '1' an analog sensor. GetTankLevelType
 * maps the three-character forms to a level type once VTRAddress and VTRPort lie in the monitor
 * range. Analog tanks are judged by comparing Stock, the volume and Min in SQL. Discrete tanks are
 * judged by reading the module's status words over the engine link and decoding the port's word in
 * JudgeDescretWord. Failures are logged and answer 0 or LEVEL_NONE.
 */
#include "services/database/validation/tank_level.h"

#include <cstdio>
#include <optional>

#include "engineclient/engine_link.h"
#include "platform/odbc/connection.h"
#include "services/database/hubro_settings.h"
#include "services/database/validation/validation_sql.h"
#include "support/log_writer.h"

namespace hubro {

namespace {

using platform::odbc::Connection;
using platform::odbc::DbError;
using platform::odbc::Params;

constexpr char kVtr[] = "VtrS: ";
constexpr char kVtrIndented[] = "       VtrS: ";

// The tank monitor addresses and ports a level source can sit on.
constexpr unsigned long kMonitorFirst = 0x8000;
// The end is excluded, so addresses run from kMonitorFirst up to 0x8FFF. Ports 1 to 4 pick one of
// the module's four status words.
constexpr unsigned long kMonitorEnd = 0x9000;
constexpr unsigned long kFirstPort = 1;
constexpr unsigned long kLastPort = 4;
// A status word with every bit set is read as no answer and ends as FAILED rather than NOTVALID.
constexpr uint32_t kNoAnswer = 0xFFFFFFFF;

// TankType of the tank; nothing when it has no row.
std::optional<std::string> TankType(Connection& db, int tank) {
    static constexpr char kSql[] = "SELECT TankType FROM Fluid WHERE TankNo=?";
    const Params params{std::to_string(tank)};
    LogStatement(kVtr, kSql, params);
    // No row gives nothing; a database error propagates for the callers to log.
    if (auto row = db.QueryFirstRow(kSql, params)) return row->Get("TankType");
    return std::nullopt;
}

std::string FormatText(const char* format, const std::string& a, const std::string& b,
                       const char* kind, int value, const char* text, const char* verdict) {
    // snprintf cuts off text beyond the 511 characters the buffer holds.
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, a.c_str(), b.c_str(), kind, value, text, verdict);
    return buffer;
}

}  // namespace

bool IsWasteTankType(std::string_view tankType) {
    // Example: "100" is waste and "010" is not; an empty type never is.
    return !tankType.empty() && tankType[0] == '1';
}

bool IsAnalogTankType(std::string_view tankType) {
    // Example: "001" and "111" are analog; a type shorter than three characters never is.
    return tankType.size() >= 3 && tankType[2] == '1';
}

int IsTankWaste(Connection& db, int tank) {
    try {
        const auto type = TankType(db, tank);
        // A tank without a row and a database error both count as not waste.
        return type && IsWasteTankType(*type) ? 1 : 0;
    } catch (const DbError& e) {
        support::LogPrintfAsync('*', "VtrS: IsTankWaste Tank[%d] -> e[CDBException] c[%d] t[%s]",
                                tank, e.ReturnCode(), e.Text().c_str());
    }
    return 0;
}

int HasAnalogSensor(Connection& db, int tank) {
    try {
        const auto type = TankType(db, tank);
        return type && IsAnalogTankType(*type) ? 1 : 0;
    } catch (const DbError& e) {
        support::LogPrintfAsync('*',
                                "VtrS: HasAnalogSensor Tank[%d] -> e[CDBException] c[%d] t[%s]",
                                tank, e.ReturnCode(), e.Text().c_str());
    }
    return 0;
}

TankLevelType GetTankLevelType(Connection& db, int tank) {
    try {
        static constexpr char kSql[] =
            "SELECT TankType,VTRAddress,VTRPort FROM Fluid WHERE TankNo=?;";
        const Params params{std::to_string(tank)};
        LogStatement(kVtr, kSql, params);
        const auto row = db.QueryFirstRow(kSql, params);
        // An unknown tank gets LEVEL_NONE, the same answer as a database error.
        if (!row) return LEVEL_NONE;
        // Both texts are hex: "8010" is 0x8010 and lies inside the range, while port "5" is out,
        // which gives LEVEL_NONE whatever the type.
        const unsigned long address = TextToUnsigned(row->Get("VTRAddress"), 16);
        const unsigned long port = TextToUnsigned(row->Get("VTRPort"), 16);
        if (address < kMonitorFirst || address >= kMonitorEnd || port < kFirstPort ||
            port > kLastPort)
            return LEVEL_NONE;
        // Compared exactly: case and length count, nothing trimmed.
        const std::string type = row->Get("TankType");
        // The second character marks a discrete sensor and the third an analog one; the first
        // (waste) does not change the type. Example: "011" gives LEVEL_DESCRET_ANALOG, while
        // "0110" or "01" gives LEVEL_UNKNOWN.
        if (type == "000" || type == "100") return LEVEL_NONE;
        if (type == "010" || type == "110") return LEVEL_DESCRET;
        if (type == "001" || type == "101") return LEVEL_ANALOG;
        if (type == "011" || type == "111") return LEVEL_DESCRET_ANALOG;
        return LEVEL_UNKNOWN;
    } catch (const DbError& e) {
        LogDbError("       VtrS: GetTankLevelType Query DB", e);
    }
    return LEVEL_NONE;
}

int HasValidAnalogLevel(Connection& db, int tank, const std::string& volume) {
    // Read first, with its own statement; a database error there counts the tank as fresh.
    const bool waste = IsTankWaste(db, tank) == 1;
    const std::optional<double> bound = BoundVolume(volume);
    if (!bound) {
        // No comparison with a volume that is not a number can hold.
        support::LogPrintfAsync(
            '*',
            "       VtrS: HasValidAnalogLevel Query DB -> Tank[%d] rvolume[%s] -> "
            "e[Not a volume] -> NOTVALID",
            tank, volume.c_str());
        return 0;
    }
    try {
        return StockAllowsVolume(db, kVtr, std::to_string(tank), waste, *bound) ? 1 : 0;
    } catch (const DbError& e) {
        support::LogPrintfAsync(
            '*',
            "       VtrS: HasValidAnalogLevel Query DB -> Tank[%d] rvolume[%s] -> "
            "e[CDBException] c[%d] t[%s]",
            tank, volume.c_str(), e.ReturnCode(), e.Text().c_str());
    }
    return 0;
}

bool StockAllowsVolume(Connection& db, const char* logPrefix, const std::string& tankText,
                       bool waste, double volume) {
    // A waste tank passes when Stock plus the volume stays at or below Min, a fresh tank when
    // Stock minus the volume stays at or above Min. Example, fresh tank with Stock 500 and Min
    // 100: volume 300 leaves 200 and passes, while 450 leaves 50 and fails. A tank with no row
    // counts 0 and fails.
    const char* sql = waste
                          ? "SELECT Count(*) AS Count FROM Fluid WHERE TankNo=? AND Stock+? <= Min"
                          : "SELECT Count(*) AS Count FROM Fluid WHERE TankNo=? AND Stock-? >= Min";
    const Params params{tankText, volume};
    LogStatement(logPrefix, sql, params);
    // A DbError propagates; HasValidAnalogLevel catches and logs it.
    return AtoiValue(db.QueryRow(sql, params).Get("Count")) > 0;
}

DescretVerdict JudgeDescretWord(uint32_t word, int disableOnOk, int disableOnReorder,
                                const std::string& address, const std::string& port) {
    static constexpr char kFormat[] =
        "       VtrS: VTR module at adress [%s], port[%s] as %s -> c[%d] t[%s] -> %s";
    // Logged as a signed int, so the no-answer word shows as -1.
    const int value = static_cast<int>(word);
    if (word == kNoAnswer)
        return {0, '*', FormatText(kFormat, address, port, "?", value, "No answer", "FAILED")};

    // Word layout: bit 0 means pump on, bit 1 a waste tank, and bits 2 and 3 hold the level index
    // 0 to 3.
    const bool waste = (word & 2) != 0;
    const bool pumpOn = (word & 1) != 0;
    const unsigned level = (word >> 2) & 3;
    // Semi levels with the pump on, and everything above 15, mean nothing.
    if (word > 15 || (level == 2 && pumpOn))
        return {0, '*', FormatText(kFormat, address, port, "?", value, "Unknown", "NOTVALID")};

    static constexpr const char* kFreshLevels[] = {"EMPTY", "REORDER", "SEMI_EMPTY", "OK"};
    static constexpr const char* kWasteLevels[] = {"FULL", "REORDER", "SEMI_FULL", "OK"};
    const char* levelName = waste ? kWasteLevels[level] : kFreshLevels[level];
    const char* kind = waste ? "WASTE" : "FRESH";

    // Reorder and OK give; empty, full and the semi levels do not. A running
    // pump at a giving level refuses when that level's flag is set.
    const bool givingLevel = level == 1 || level == 3;
    // Level 1 uses the reorder flag; level 3 uses the OK flag, which the non-giving levels also
    // pick but never use.
    const bool disabled = (level == 1 ? disableOnReorder : disableOnOk) != 0;
    std::string pump = pumpOn ? "pump ON" : "pump OFF";
    int valid = givingLevel ? 1 : 0;
    // Example: word 13 (binary 1101) is fresh, pump on, level 3 OK. With disableOnOk set it is
    // NOTVALID, "multipoint disabled"; otherwise it is VALID in category 'f'. Word 4 (level 1,
    // pump off) is always VALID.
    if (givingLevel && pumpOn) {
        pump += disabled ? ", multipoint disabled" : ", multipoint enabled";
        if (disabled) valid = 0;
    }
    const std::string text = std::string("D-Level ") + levelName + " " + pump;
    // 'w' or 'f' marks a valid waste or fresh verdict and '.' a refusal; the early returns above
    // use '*'.
    const char category = valid ? (waste ? 'w' : 'f') : '.';
    return {valid, category,
            FormatText(kFormat, address, port, kind, value, text.c_str(),
                       valid ? "VALID" : "NOTVALID")};
}

int HasValidDescretLevel(Connection& db, int tank, int disableOnOk, int disableOnReorder) {
    std::string address;
    std::string port;
    try {
        static constexpr char kSql[] = "SELECT VTRAddress,VTRPort FROM Fluid WHERE TankNo=?;";
        const Params params{std::to_string(tank)};
        LogStatement(kVtrIndented, kSql, params);
        // A tank without a row is a failed query, as reading a missing row is.
        const auto row = db.QueryRow(kSql, params);
        address = row.Get("VTRAddress");
        port = row.Get("VTRPort");
    } catch (const DbError& e) {
        LogDbError("       VtrS: HasValidDescretLevel Query DB", e);
        return 0;
    }

    // The port indexes the module's four status words: checked here, whatever
    // the row said when its level type was read.
    const unsigned long portNumber = TextToUnsigned(port, 16);
    if (portNumber < kFirstPort || portNumber > kLastPort) {
        support::LogPrintfAsync('*',
                                "       VtrS: VTR module at adress [%s], port[%s] as ? -> c[%d] "
                                "t[Unknown] -> NOTVALID",
                                address.c_str(), port.c_str(), static_cast<int>(portNumber));
        return 0;
    }

    ModuleStatusWords status{};
    {
        // Scoped so the engine link is released right after the status read. No link, or a failed
        // read, answers 0.
        ComPtr<IEngineLink> engine = ConnectEngine(nullptr);
        if (!engine) {
            support::LogPrintfAsync(
                '*', "       VtrS: HasValidDescretLevel COM server -> e[No connection] -> FAILED");
            return 0;
        }
        // Parsed as hex and not range-checked here, unlike in GetTankLevelType.
        const auto moduleAddress = static_cast<uint32_t>(TextToUnsigned(address, 16));
        if (FAILED(engine->GetModuleStatus(moduleAddress, &status))) {
            support::LogPrintfAsync(
                '*',
                "       VtrS: HasValidDescretLevel -> COM server -> e[No connection] -> FAILED");
            return 0;
        }
    }

    const DescretVerdict verdict =
        JudgeDescretWord(status.word[portNumber - 1], disableOnOk, disableOnReorder, address, port);
    support::LogPrintfAsync(verdict.category, "%s", verdict.line.c_str());
    return verdict.valid;
}

}  // namespace hubro
