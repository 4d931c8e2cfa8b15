#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace cachefile {

// A cache record id: the local time as "%Y%m%d%H%M%S" followed by the millisecond tick
// modulo 1000 in four digits, 18 digits in all.
std::string FormatTrid(const std::tm& localTime, int64_t tickMs);

// The first id from candidate upwards, raising only its last four digits, that taken(id)
// rejects; empty when all of them up to 9999 are taken.
std::string UniqueTrid(std::string candidate, const std::function<bool(std::string_view)>& taken);

}  // namespace cachefile
