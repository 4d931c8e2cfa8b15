// A tank's level sources: whether it holds waste, which of the discrete input
// and the analog sensor on a tank monitor port it has, and whether those
// sources (or the stock) let it give or take a volume. Every function works on
// the caller's open connection, catches its own database failures (logged)
// and answers 0 (LEVEL_NONE for the level type).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::odbc {
class Connection;
}

namespace hubro {

enum TankLevelType : int {
    LEVEL_UNKNOWN = -1,  // TankType is none of the eight combinations
    LEVEL_NONE = 0,
    LEVEL_DESCRET = 1,
    LEVEL_ANALOG = 2,
    LEVEL_DESCRET_ANALOG = 3,
};

// What a TankType text says of itself: waste when its first character is
// '1', an analog sensor when its third is.
bool IsWasteTankType(std::string_view tankType);
bool IsAnalogTankType(std::string_view tankType);

// 1 when TankType's first character is '1'.
int IsTankWaste(platform::odbc::Connection& db, int tank);
// 1 when TankType's third character is '1'.
int HasAnalogSensor(platform::odbc::Connection& db, int tank);
// LEVEL_NONE also for a tank without a row or without a tank monitor address
// (0x8000..0x8FFF) and port (1..4).
TankLevelType GetTankLevelType(platform::odbc::Connection& db, int tank);
// Fresh: stock minus the volume stays at or above Min; waste: stock plus the
// volume stays at or below Min (its upper limit). The volume is the request's
// text ("12.50"); one that is not a finite number is refused.
int HasValidAnalogLevel(platform::odbc::Connection& db, int tank, const std::string& volume);
// The tank monitor's status word of the tank's port, read through an engine
// connection opened here (in the engine's process: the engine object itself).
// A flag other than 0 refuses a second reel while the pump already runs at
// that level (OK, reorder).
int HasValidDescretLevel(platform::odbc::Connection& db, int tank, int disableOnOk,
                         int disableOnReorder);

// The stock rule of a tank as one query (logged 's' behind logPrefix): fresh,
// Stock - volume >= Min; waste, Stock + volume <= Min. Throws DbError.
bool StockAllowsVolume(platform::odbc::Connection& db, const char* logPrefix,
                       const std::string& tankText, bool waste, double volume);

// The verdict on one port status word, with the category and text of its log line.
struct DescretVerdict {
    int valid = 0;
    char category = '*';
    std::string line;
};
DescretVerdict JudgeDescretWord(uint32_t word, int disableOnOk, int disableOnReorder,
                                const std::string& address, const std::string& port);

}  // namespace hubro
