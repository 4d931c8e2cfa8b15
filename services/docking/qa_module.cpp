/*
 * Looks up a module type by exact name, reads an operator name from the module's user table, works
 * out the range of transaction numbers the store still holds, and formats an address as hex.
 */
#include "services/docking/qa_module.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace docking {

namespace {

constexpr QaTypeInfo kTypes[] = {
    {"QA310", 912, 0x0C00, 512, 32},
    {"QA311", 896, 0xF000, 1024, 64},
    {"QA410", 912, 0x0C00, 512, 32},
    {"QA411", 896, 0xF000, 1024, 64},
};

constexpr size_t kUserNameOffset = 8;
constexpr size_t kUserNameSize = 8;

}  // namespace

const QaTypeInfo* FindQaType(std::string_view type) {
    for (const QaTypeInfo& t : kTypes)
        if (type == t.type) return &t;
    return nullptr;
}

std::string UserNameFromList(const CQaModuleState& module, uint16_t employee) {
    // The count is capped at 1024 / 16 = 64 entries, so a type whose userCount is larger never
    // reads past the array.
    const uint32_t count = std::min<uint32_t>(module.userCount, kUserListSize / kUserEntrySize);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = module.userList.data() + i * kUserEntrySize;
        // Entry layout: byte 0 is non-zero when the entry is in use, bytes 1-2 hold the employee
        // number little-endian, and the name starts at byte 8.
        const auto number = static_cast<uint16_t>(entry[1] | entry[2] << 8);
        if (entry[0] == 0 || number != employee) continue;
        const char* name = reinterpret_cast<const char*>(entry + kUserNameOffset);
        // strnlen stops at 8, so a name that fills all 8 bytes needs no NUL.
        return std::string(name, ::strnlen(name, kUserNameSize));
    }
    return "User not found";
}

// next 1000, capacity 912: last is 999, which is above 912, so first is 88. next 500 gives 1 to
// 499. next 1 gives first 1, last 0: an empty span.
CStoreSpan StoreSpan(uint32_t next, uint32_t capacity) {
    const uint32_t last = next - 1;
    return {last > capacity ? next - capacity : 1u, last};
}

std::string FourDigitHexAddress(uint16_t address) {
    char text[8];
    std::snprintf(text, sizeof text, "%4.4X", static_cast<unsigned>(address));
    return text;
}

}  // namespace docking
