// The process's time zone (TZ) while the object lives; the previous one after.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace support_test {

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* tz = std::getenv("TZ")) previous_ = tz;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        previous_ ? ::setenv("TZ", previous_->c_str(), 1) : ::unsetenv("TZ");
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> previous_;
};

// Central European time with its daylight saving, without the zone database.
inline constexpr char kZoneWithDaylightSaving[] = "CET-1CEST,M3.5.0,M10.5.0/3";

}  // namespace support_test
