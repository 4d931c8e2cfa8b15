// A printer module as the transaction download sees it: the four types it
// serves with their store capacity and user table, the state kept per module,
// and the span of transaction numbers the module's ring still holds.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace docking {

struct QaTypeInfo {
    const char* type;
    uint32_t capacity;        // transactions the module's store holds
    uint32_t userListOffset;  // module memory
    uint32_t userListSize;    // bytes
    uint32_t userCount;       // 16-byte entries
};

// The type of that exact name ("QA310", "QA311", "QA410", "QA411"), or null.
const QaTypeInfo* FindQaType(std::string_view type);

constexpr size_t kUserListSize = 1024;
constexpr size_t kUserEntrySize = 16;
constexpr size_t kTypeNameSize = 16;

// What the docking service keeps per guarded module, and the download tool
// for its one module.
struct CQaModuleState {
    std::string typeName;  // empty: not identified yet
    bool userListLoaded = false;
    uint16_t address = 0;
    std::array<uint8_t, kUserListSize> userList{};
    uint32_t userCount = 0;
    uint32_t capacity = 0;
};

// The name of the first entry in use whose employee number matches (at most
// 8 characters), or "User not found".
std::string UserNameFromList(const CQaModuleState& module, uint16_t employee);

// From the store header's next transaction number: last = next - 1, first =
// next - capacity when last is above the capacity, else 1 (unsigned).
struct CStoreSpan {
    uint32_t first = 1;
    uint32_t last = 0;
};
CStoreSpan StoreSpan(uint32_t next, uint32_t capacity);

// The module has overwritten records that were never copied: the stored
// number + 1 is below first (unsigned, as the module counts).
inline bool NeedsResync(uint32_t stored, uint32_t first) {
    return stored + 1 < first;
}

// "%4.4X" of the address: the prefix of every log line about the module and
// its key in the bookkeeping.
std::string FourDigitHexAddress(uint16_t address);

}  // namespace docking
