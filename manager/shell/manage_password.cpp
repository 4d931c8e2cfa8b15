/*
 * Checks the two login passwords of [DBManager] and derives the access level from them. Stored
 * values that carry the hash prefix go to the platform's hash check. Older ManagePassword values
 * are decoded from their reversed-hexadecimal form and compared in constant time. LoginLevel
 * combines both checks into 0, 1 or 2.
 */
#include "manager/shell/manage_password.h"

#include <algorithm>
#include <cstdint>

#include "manager/shell/manager_context.h"
#include "platform/archive/text_codec.h"
#include "platform/ini/ini.h"
#include "platform/text/ascii.h"

namespace manager {
// Reversing the whole text also swaps each pair's two digits back into high-then-low order. For
// example, stored "14" is reversed to "41" and read as 0x41, giving "A". An empty stored value
// decodes to "", which matches only an empty entry.
std::optional<std::string> DecodeLegacyManagePassword(std::string_view stored) {
    std::string reversed(stored.rbegin(), stored.rend());
    std::string codes;
    for (size_t i = 0; i + 1 < reversed.size(); i += 2) {
        const int high = platform::HexDigitValue(reversed[i]);
        const int low = platform::HexDigitValue(reversed[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        codes += static_cast<char>(high * 16 + low);
    }
    return platform::detail::Cp1252ToUtf8(codes);
}

bool CheckManagePassword(std::string_view stored, std::string_view entered) {
    // The hash prefix picks the check. Anything else is treated as the old form.
    if (platform::IsPasswordHash(stored)) return platform::CheckPassword(stored, entered);
    const std::optional<std::string> decoded = DecodeLegacyManagePassword(stored);
    // A value the administration never wrote opens nothing.
    return decoded && platform::ConstantTimeEquals(*decoded, entered);
}

bool CheckLevelOnePassword(std::string_view stored, std::string_view entered) {
    return platform::CheckPassword(stored, entered);
}

std::string StoredManagePassword(std::string_view typed) {
    return typed.empty() ? std::string() : platform::HashPassword(typed);
}

int16_t LoginLevel(std::string_view storedManagePassword, std::string_view storedPassword,
                   std::string_view entered) {
    // The manage check comes first, so an entry that matches both passwords gets level 2.
    if (CheckManagePassword(storedManagePassword, entered)) return kAccessManage;
    if (CheckLevelOnePassword(storedPassword, entered)) return kAccessView;
    return kAccessNone;
}

}  // namespace manager
