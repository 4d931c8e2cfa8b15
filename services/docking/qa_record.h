// One transaction as a printer module's find reply carries it (the 63-byte
// frame; bytes 4 to 61 form the record).
#pragma once

#include <cstdint>
#include <string>

namespace docking {

struct CQaRecord {
    uint32_t number = 0;      // the module's transaction number
    uint32_t moduleTime = 0;  // seconds since 1970 on the module's local clock; 0 = not set
    std::string job;          // up to its first NUL, at most 16 characters
    uint16_t employee = 0;
    uint8_t tank = 0;
    uint8_t reel = 0;
    uint32_t dispensedBcd = 0;  // packed BCD, two decimals
    uint32_t requestedBcd = 0;

    double Dispensed() const;
    double Requested() const;
};

// `reply` is a whole find reply whose length byte says 63.
CQaRecord DecodeQaRecord(const uint8_t* reply);

}  // namespace docking
