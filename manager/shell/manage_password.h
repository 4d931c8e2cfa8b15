#pragma once
// The two login passwords of [DBManager] and their check.
//
// `Password` (level 1) is set outside the manager: a hash, or an old clear value.
// `ManagePassword` (level 2) is written by the password administration as a salted hash;
// an older value without the hash prefix is the reversed-hexadecimal form: each
// character's Windows-1252 code in upper-case hexadecimal, joined, then reversed
// ("abc" is stored as "362616"). An empty stored password matches only an empty entry.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace manager {

// The old stored form decoded: reversed, then read two characters at a time as
// hexadecimal codes (a last single character is ignored), codes read as Windows-1252.
// Nothing when a pair is not a hexadecimal number.
std::optional<std::string> DecodeLegacyManagePassword(std::string_view stored);

// Whether `entered` matches a stored ManagePassword (hash or old form); case-sensitive,
// in constant time.
bool CheckManagePassword(std::string_view stored, std::string_view entered);
// Whether `entered` matches a stored Password (hash or clear value).
bool CheckLevelOnePassword(std::string_view stored, std::string_view entered);

// The value the password administration stores for a typed password: its hash, or ""
// for an empty one (both passwords empty means no login).
std::string StoredManagePassword(std::string_view typed);

// The login's decision: 2 when the entry matches ManagePassword (tried first), 1 when it
// matches Password, 0 when neither does.
int16_t LoginLevel(std::string_view storedManagePassword, std::string_view storedPassword,
                   std::string_view entered);

}  // namespace manager
