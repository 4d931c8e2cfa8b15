#pragma once
// The user's shortcuts: the folder "run" of the program folder, walked in
// the order the file system lists it, each sub-folder a sub-menu.

#include <string>
#include <vector>

class QMenu;

namespace engine {

enum class ShortcutKind {
    Desktop,     // a ".desktop" file: its Exec line runs
    Executable,  // runs as it is
    Other,       // listed, starts nothing
};

struct ShortcutEntry {
    std::string text;  // the item text
    std::string path;  // the file, or the sub-folder
    ShortcutKind kind = ShortcutKind::Other;
    std::vector<ShortcutEntry> children;  // sub-folder entries
    bool folder = false;
};

// The entries of a folder ("." and ".." skipped); none when it does not exist.
std::vector<ShortcutEntry> ReadShortcutFolder(const std::string& folder);

// Adds the entries to the menu: files as items with ids from *nextId
// upward (their entry's index in `flat`), folders as sub-menus owned by
// `menu`.
void AddShortcutItems(QMenu& menu, const std::vector<ShortcutEntry>& entries, int* nextId,
                      std::vector<const ShortcutEntry*>& flat);

// Starts what the shortcut stands for; false (logged) when nothing started.
bool RunShortcut(const ShortcutEntry& entry);

}  // namespace engine
