/*
 * Reads a shortcut folder into a tree of entries, turns that tree into menu items, and starts what
 * a chosen entry stands for. ReadShortcutFolder recurses into sub-folders; AddShortcutItems walks
 * the same tree depth first, giving each file item the next id and appending its entry to flat in
 * the same step, so ids and flat indexes advance together. The pointers in flat point into the
 * entry vectors, so those must stay alive and unchanged while the menu is in use. RunShortcut is
 * then called with one of those entries.
 */
#include "engine/ui/shortcut_menu.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QMenu>
#include <algorithm>
#include <cctype>

#include "engine/ui/program_launcher.h"
#include "support/log_writer.h"

namespace engine {
namespace {

constexpr std::string_view kDesktopSuffix = ".desktop";
// The id of a shortcut item is kept in the action's data.
constexpr const char* kShortcutIdProperty = "shortcutId";

// Only the text's characters are lowered, so the suffix must already be lower case: "App.DESKTOP"
// matches ".desktop".
bool EndsWithNoCase(const std::string& text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<long>(suffix.size()),
                      [](char expected, char c) { return std::tolower(static_cast<unsigned char>(c)) == expected; });
}

}  // namespace

std::vector<ShortcutEntry> ReadShortcutFolder(const std::string& folder) {
    std::vector<ShortcutEntry> entries;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return entries;
    // Entries keep readdir's order; nothing is sorted, so the menu follows the file system's
    // listing.
    while (const dirent* item = ::readdir(dir)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..") continue;
        ShortcutEntry entry;
        entry.path = folder + "/" + name;
        entry.text = name;
        struct stat st {};
        // stat follows symbolic links, so a link to a folder becomes a sub-menu, and an entry
        // whose target cannot be stat'ed is left out.
        if (::stat(entry.path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            entry.folder = true;
            // A sub-folder that cannot be opened still becomes a sub-menu, with no children.
            entry.children = ReadShortcutFolder(entry.path);
        } else if (name.size() > kDesktopSuffix.size() && EndsWithNoCase(name, kDesktopSuffix)) {
            // Only names longer than the suffix qualify, so a file named just ".desktop" falls
            // through; "Editor.desktop" is shown as "Editor".
            entry.kind = ShortcutKind::Desktop;
            entry.text = name.substr(0, name.size() - kDesktopSuffix.size());
        } else if (S_ISREG(st.st_mode) && ::access(entry.path.c_str(), X_OK) == 0) {
            // Anything else, such as a non-executable file, keeps kind Other and is still listed.
            entry.kind = ShortcutKind::Executable;
        }
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    return entries;
}

void AddShortcutItems(QMenu& menu, const std::vector<ShortcutEntry>& entries, int* nextId,
                      std::vector<const ShortcutEntry*>& flat) {
    for (const ShortcutEntry& entry : entries) {
        if (entry.folder) {
            // Folders take no id; an empty folder still gets an empty sub-menu.
            QMenu* sub = menu.addMenu(QString::fromStdString(entry.text));
            AddShortcutItems(*sub, entry.children, nextId, flat);
            continue;
        }
        QAction* action = menu.addAction(QString::fromStdString(entry.text));
        // The id goes in the action's data; the property only marks the action as a shortcut item
        // among the menu's other actions.
        action->setData(*nextId);
        action->setProperty(kShortcutIdProperty, true);
        ++*nextId;
        // The address of the element in entries, valid only while that vector is unchanged.
        flat.push_back(&entry);
    }
}

bool RunShortcut(const ShortcutEntry& entry) {
    switch (entry.kind) {
        case ShortcutKind::Executable:
            return StartProgram(entry.path, {}).has_value();
        case ShortcutKind::Desktop: {
            // The Exec line comes back as words: the first is the program, looked up by
            // ResolveExecutable, and the rest become its arguments.
            std::vector<std::string> command = ReadDesktopExec(entry.path);
            if (command.empty()) {
                support::LogPrintf('*', "Shortcut [%s] t[No Exec line]", entry.path.c_str());
                return false;
            }
            const std::string program = ResolveExecutable(command.front());
            if (program.empty()) {
                support::LogPrintf('*', "Shortcut [%s] t[Program not found] program[%s]", entry.path.c_str(),
                                   command.front().c_str());
                return false;
            }
            // For example, {"editor", "-n", "notes"} starts the resolved editor with arguments
            // "-n" and "notes".
            return StartProgram(program, std::vector<std::string>(command.begin() + 1, command.end())).has_value();
        }
        // Other leaves the switch for the shared log line and false.
        case ShortcutKind::Other:
            break;
    }
    support::LogPrintf('*', "Shortcut [%s] t[Neither a desktop entry nor a program; nothing started]",
                       entry.path.c_str());
    return false;
}

}  // namespace engine
