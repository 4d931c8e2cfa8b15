#pragma once
// The cache editor's settings, section [GUI] of "<driver>.ini", and the rules
// built on them: the blink step, the beep's sound and the administrator's
// password.

#include <string>
#include <string_view>

namespace ulxgui {

struct EditorSettings {
    int beepOnAttentionNeeded = 1;     // 0: no beep
    int beepType = 0;                  // see BeepSound
    int blinkStepMs = 500;             // BeepInterval x 100 ms, clamped to 1..200 units
    std::string mask = "00000000000";  // which fields view mode may edit
    // Clear (up to 31 characters) or in the platform's hash form; "" grants
    // every attempt. Missing: the built-in default, which installers replace.
    std::string password = "Kelpfarm";
    bool passwordStored = false;  // the key is in the file
};

EditorSettings ReadEditorSettings(const std::string& iniPath);

// The message-beep type for BeepType: 1 asterisk, 2 exclamation, 3 hand,
// 4 question, 5 default; any other value the simple beep.
unsigned BeepSound(int beepType);

// Whether the typed password opens administrator mode; case is ignored.
bool PasswordMatches(std::string_view setting, std::string_view typed);

// After a match against a clear stored password: replaces it in the file by
// the hash of its lower-cased text. Returns the setting now in force, the old
// one when the file could not be written.
std::string HashStoredPassword(const std::string& iniPath, const std::string& setting);

}  // namespace ulxgui
