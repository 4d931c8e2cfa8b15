// What a tank control shows of its tank, as either source gives it.
#pragma once

#include <cstdint>
#include <string>

namespace levlo {

struct TankValues {
    std::string name;  // UTF-8
    double maximum = 0;
    double stock = 0;
    double reorder = 0;
    double stop = 0;

    bool operator==(const TankValues&) const = default;
};

// A read as it reaches the window thread: the values and the waste flag, or
// a failure (the tank was not found or the database failed).
struct TankRead {
    bool ok = false;
    TankValues values;
    bool waste = false;
    // The control's count of write-backs when the read began: a read begun
    // before the last write holds the record as it was before it.
    uint64_t writeGeneration = 0;
};

}  // namespace levlo
