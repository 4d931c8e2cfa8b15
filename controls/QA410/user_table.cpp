/*
 * Converts between the module's raw user table and job list and their in-memory forms. A user
 * record is 16 bytes: an in-use byte at 0, the employee number little-endian in bytes 1 and 2, the
 * group mask at 3, the PIN in bytes 4 to 7 and the name in bytes 8 to 15. Texts are NUL-padded.
 * The job list is a run of 8-byte NUL-padded entries. Group masks are also converted to and from
 * the letter text the users list shows.
 */
#include "controls/QA410/user_table.h"

#include <algorithm>
#include <cstring>

#include "controls/QA410/printer_memory.h"

namespace qa {
namespace {

constexpr size_t kInUse = 0;
constexpr size_t kEmployee = 1;
constexpr size_t kGroups = 3;
constexpr size_t kPin = 4;
constexpr size_t kName = 8;
constexpr int kGroupCount = 8;

// The bytes of a text field up to its first NUL, never past the field.
std::string Field(const uint8_t* at, size_t size) {
    const auto* text = reinterpret_cast<const char*>(at);
    // A field filled completely has no NUL and yields all of its bytes. For example, an
    // 8-character name gives 8 characters.
    return std::string(text, strnlen(text, size));
}

void PutField(uint8_t* at, size_t size, const std::string& text) {
    // Only the text's bytes are copied, and the rest keep the zero fill. A PIN "12" writes 2 bytes
    // and leaves 2 zeros.
    std::memcpy(at, text.data(), std::min(size, text.size()));
}

}  // namespace

std::vector<UserEntry> DecodeUserTable(const std::vector<uint8_t>& table) {
    std::vector<UserEntry> users;
    // A trailing piece shorter than one record is ignored.
    for (size_t at = 0; at + kUserRecordSize <= table.size(); at += kUserRecordSize) {
        const uint8_t* r = table.data() + at;
        if (r[kInUse] == 0) continue;
        UserEntry u;
        // Bytes 0x39 and 0x30 give 0x3039, which is 12345.
        u.employee = static_cast<uint32_t>(r[kEmployee] | r[kEmployee + 1] << 8);
        u.groups = r[kGroups];
        u.pin = Field(r + kPin, kPinLength);
        u.name = Field(r + kName, kNameLength);
        users.push_back(std::move(u));
    }
    return users;
}

std::vector<uint8_t> EncodeUserTable(const std::vector<UserEntry>& users, size_t records) {
    std::vector<uint8_t> table(records * kUserRecordSize, 0);
    for (size_t i = 0; i < users.size() && i < records; ++i) {
        uint8_t* r = table.data() + i * kUserRecordSize;
        r[kInUse] = 0xFF;
        // Only the low 16 bits survive. For example, 70000 is stored as 4464.
        r[kEmployee] = static_cast<uint8_t>(users[i].employee);
        r[kEmployee + 1] = static_cast<uint8_t>(users[i].employee >> 8);
        r[kGroups] = users[i].groups;
        PutField(r + kPin, kPinLength, users[i].pin);
        PutField(r + kName, kNameLength, users[i].name);
    }
    return table;
}

std::string GroupText(uint8_t mask) {
    std::string text;
    for (int i = 0; i < kGroupCount; ++i)
        text += (mask >> i & 1) ? static_cast<char>('A' + i) : '-';
    return text + " (" + std::to_string(mask) + ")";
}

uint8_t GroupMaskOf(std::string_view text) {
    uint8_t mask = 0;
    for (size_t i = 0; i < text.size() && i < kGroupCount; ++i)
        if (text[i] != '-') mask = static_cast<uint8_t>(mask | 1 << i);
    return mask;
}

std::vector<std::string> DecodeJobList(const std::vector<uint8_t>& list) {
    std::vector<std::string> jobs;
    for (size_t at = 0; at + kJobLength <= list.size(); at += kJobLength)
        if (list[at] != 0) jobs.push_back(Field(list.data() + at, kJobLength));
    return jobs;
}

std::vector<uint8_t> EncodeJobList(const std::vector<std::string>& jobs) {
    std::vector<uint8_t> list(kJobListSize, 0);
    for (size_t i = 0; i < jobs.size() && i < kJobEntries; ++i)
        PutField(list.data() + i * kJobLength, kJobLength, jobs[i]);
    return list;
}

}  // namespace qa
