// The [Service] keys of the docking service's INI file (the download tool's
// carries the same four switches). Read again at every use, so a changed
// file applies from the next record on.
#pragma once

#include <string>

namespace docking {

constexpr const char* kServiceSection = "Service";

struct CDockingSettings {
    std::string splitChar;              // empty: no split of the job text
    bool pcTime = false;                // "1": a record without a time gets the PC's
    bool pcFluidNameAndPartNo = false;  // "1": FluidName and part number from table Fluid
    bool pcUserName = false;            // "1": UserName from table User
    long fifoFwt = 0;                   // span of FluidTransactions numbers kept; 0 or below: all
    long fifoHarbex = 0;                // the same for table Harbex
};

CDockingSettings ReadDockingSettings(const std::string& iniPath);

// The text of one key as a switch reads it: on only when it is exactly "1".
std::string ReadServiceKey(const std::string& iniPath, const char* key, const char* def,
                           size_t bufferSize = 32);

}  // namespace docking
