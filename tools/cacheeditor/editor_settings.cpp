/*
 * Reads the [GUI] section of the driver's ini into EditorSettings, filling in defaults and
 * clamping values, and maps the beep type to a message-box sound. It also checks a typed password
 * against a stored one, either clear or hashed, ignoring case. After a match against a clear
 * stored password, HashStoredPassword writes its hash back in its place, so a later read sees a
 * hash and skips the 31-character cut.
 */
#include "tools/cacheeditor/editor_settings.h"

#include <algorithm>
#include <cctype>

#include "platform/ini/ini.h"
#include "platform/text/ascii.h"
#include "platform/ui/message_box.h"

namespace ulxgui {
namespace {

constexpr const char* kSection = "GUI";
constexpr size_t kTextRoom = 32;      // 31 characters
constexpr size_t kStoredRoom = 1024;  // a hash is longer than a clear password may be
constexpr unsigned kMaxBlinkUnits = 200;
constexpr unsigned kSimpleBeep = 0xFFFFFFFFu;

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

EditorSettings ReadEditorSettings(const std::string& iniPath) {
    using platform::Ini;
    EditorSettings s;
    s.beepOnAttentionNeeded = Ini::GetInt(kSection, "BeepOnAttentionNeeded", 1, iniPath);
    s.beepType = Ini::GetInt(kSection, "BeepType", 0, iniPath);
    // Cast to unsigned so a negative setting wraps to a huge value and is clamped to 200: 0 gives
    // 100 ms, 7 gives 700 ms, -3 gives 20000 ms.
    unsigned units = static_cast<unsigned>(Ini::GetInt(kSection, "BeepInterval", 5, iniPath));
    if (units == 0) units = 1;
    if (units > kMaxBlinkUnits) units = kMaxBlinkUnits;  // a negative value too
    s.blinkStepMs = static_cast<int>(units) * 100;
    s.mask = Ini::GetString(kSection, "Mask", "00000000000", iniPath, kTextRoom);
    // Read with the larger room because a hash may exceed the clear limit; only a clear password
    // is then cut to 31 characters.
    s.password = Ini::GetString(kSection, "Password", "Kelpfarm", iniPath, kStoredRoom);
    if (!platform::IsPasswordHash(s.password))
        s.password.resize(std::min(s.password.size(), kTextRoom - 1));
    // Set only when a "Password" key exists in any letter case, telling a value from the file
    // apart from the built-in default.
    for (const std::string& key : Ini::GetKeys(kSection, iniPath)) {
        if (platform::EqualsNoCase(key, "Password")) s.passwordStored = true;
    }
    return s;
}

unsigned BeepSound(int beepType) {
    switch (beepType) {
        case 1:
            return platform::MB_ICONASTERISK;
        case 2:
            return platform::MB_ICONEXCLAMATION;
        case 3:
            return platform::MB_ICONHAND;
        case 4:
            return platform::MB_ICONQUESTION;
        case 5:
            return platform::MB_OK;
        default:
            return kSimpleBeep;
    }
}

bool PasswordMatches(std::string_view setting, std::string_view typed) {
    // An empty setting grants every attempt.
    if (setting.empty()) return true;
    const std::string entered = Lower(typed);
    // Typed text is lower-cased on both paths; a hash was made from lower-cased text, so case is
    // ignored either way.
    if (platform::IsPasswordHash(setting)) return platform::CheckPassword(setting, entered);
    return platform::CheckPassword(Lower(setting), entered);
}

std::string HashStoredPassword(const std::string& iniPath, const std::string& setting) {
    if (setting.empty() || platform::IsPasswordHash(setting)) return setting;
    const std::string hash = platform::HashPassword(Lower(setting));
    // When hashing yields nothing or the write fails, the clear setting stays in force.
    if (hash.empty() || !platform::Ini::WriteString(kSection, "Password", hash, iniPath))
        return setting;
    return hash;
}

}  // namespace ulxgui
