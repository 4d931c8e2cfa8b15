// A printer module's operators and job numbers as its memory holds them: the
// user table (16-byte records) and the job list (64 entries of 8 characters).
// Texts are the module's bytes (Windows-1252).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qa {

constexpr size_t kUserRecordSize = 16;
constexpr size_t kPinLength = 4;
constexpr size_t kNameLength = 8;
constexpr size_t kJobEntries = 64;
constexpr size_t kJobLength = 8;

struct UserEntry {
    uint32_t employee = 0;  // 16 bits in the module
    std::string pin;        // at most 4 characters
    uint8_t groups = 0;     // bit 0 = group A ... bit 7 = group H
    std::string name;       // at most 8 characters
};

// Every record whose first byte is not 0, in record order.
std::vector<UserEntry> DecodeUserTable(const std::vector<uint8_t>& table);
// A zero-filled table of `records` records: the first entries each in use
// (0xFF) with the employee number's low 16 bits, the groups, the PIN's first
// 4 and the name's first 8 characters; entries beyond the table are dropped.
std::vector<uint8_t> EncodeUserTable(const std::vector<UserEntry>& users, size_t records);

// "AB-D---- (11)": the letter of each group set, '-' for the others, then the mask.
std::string GroupText(uint8_t mask);
// The mask of a group text: a bit for each of its first eight characters that is not '-'.
uint8_t GroupMaskOf(std::string_view text);

// The job numbers of the list, in entry order; an entry whose first byte is 0 is empty.
std::vector<std::string> DecodeJobList(const std::vector<uint8_t>& list);
// 512 zero bytes holding the first 64 numbers, each cut to 8 characters.
std::vector<uint8_t> EncodeJobList(const std::vector<std::string>& jobs);

}  // namespace qa
