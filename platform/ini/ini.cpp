#include "platform/ini/ini.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <optional>

#include "platform/fs/fd_io.h"
#include "platform/fs/group_file.h"
#include "platform/fs/paths.h"
#include "platform/fs/replace_file.h"
#include "platform/fs/unique_fd.h"
#include "platform/ini/ini_file.h"
#include "platform/log/log_hook.h"

namespace platform {
namespace {

using detail::IniDocument;
using detail::Trim;

IniDocument Load(const std::string& file) {
    // A file that cannot be opened reads as empty, so every lookup falls back to the default.
    UniqueFd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC));
    std::string content;
    if (fd.Get() >= 0) ReadAll(fd.Get(), content);
    return IniDocument::Parse(content);
}

std::string CutToBuffer(std::string s, size_t bufferSize) {
    if (bufferSize == 0) return {};
    if (s.size() <= bufferSize - 1) return s;
    // Keeps at most bufferSize - 1 bytes, the room a C buffer has beside its terminator. E.g.
    // "héllo" (h, C3, A9, l, l, o) with bufferSize 3: cut starts at 2 on the continuation byte A9
    // and steps back to 1, giving "h".
    size_t cut = bufferSize - 1;
    // Never leave half a UTF-8 character behind.
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    s.resize(cut);
    return s;
}

bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// Names that would read back as something else, or break the file's lines.
bool ValidNames(std::string_view section, std::optional<std::string_view> key,
                std::optional<std::string_view> value, std::string& why) {
    std::string_view s = Trim(section);
    // Trimmed because lookups trim names; a ']' would end the header early and a line break would
    // start a new line.
    if (s.empty() || HasLineBreak(section) || s.find(']') != std::string_view::npos) {
        why = "invalid section name";
        return false;
    }
    if (key) {
        std::string_view k = Trim(*key);
        // A key containing '=' would split at the wrong place, and one starting with '[' or ';'
        // would read back as a header or a comment.
        if (k.empty() || HasLineBreak(k) || k.find('=') != std::string_view::npos ||
            k.front() == '[' || k.front() == ';') {
            why = "invalid key name";
            return false;
        }
    }
    if (value && HasLineBreak(*value)) {
        why = "value contains a line break";
        return false;
    }
    return true;
}

// Edits the file under the lock on "<file>.lock": the lock cannot sit on the
// INI file itself, whose inode the rename replaces.
bool Update(const std::string& fileArg, std::string_view section,
            std::optional<std::string_view> key, std::optional<std::string_view> value) {
    // Write through a symbolic link to its target.
    std::string file = RealPath(fileArg);
    // When RealPath gives "", the path is used as given.
    if (file.empty()) file = fileArg;
    std::string lockPath = file + ".lock";
    // The lock is the group's, whatever the first writer's umask: a settings file
    // its group may write must not be shut to them by a lock only its maker opens.
    UniqueFd lock(OpenGroupFile(lockPath, O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    // A user who may only read the lock file still opens it read-only, since flock needs no write
    // access; whether the file may be written is judged later by FileReplacement.
    if (lock.Get() < 0 && errno == EACCES)
        lock.Reset(open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (lock.Get() < 0) {
        PlatformLog('E', "INI %s: cannot open lock file: %s", file.c_str(), strerror(errno));
        return false;
    }
    // Retried when a signal interrupts the wait; any other failure gives up without writing.
    while (flock(lock.Get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            PlatformLog('E', "INI %s: cannot lock: %s", file.c_str(), strerror(errno));
            return false;
        }
    }

    // The file is read again under the lock so the edit lands on what the last writer left.
    std::string content;
    struct stat st {};
    bool existed = false;
    {
        UniqueFd in(open(file.c_str(), O_RDONLY | O_CLOEXEC));
        if (in.Get() >= 0) {
            existed = fstat(in.Get(), &st) == 0;
            if (!ReadAll(in.Get(), content)) {
                PlatformLog('E', "INI %s: cannot read: %s", file.c_str(), strerror(errno));
                return false;
            }
        } else if (errno != ENOENT) {
            PlatformLog('E', "INI %s: cannot read: %s", file.c_str(), strerror(errno));
            return false;
        }
    }
    // Refused before the document is changed, so that the log tells why.
    if (existed && FileReplacement(file).Refusal() != 0) {
        PlatformLog('E', "INI %s: cannot write: the file is read-only", file.c_str());
        return false;
    }
    IniDocument doc = IniDocument::Parse(content);
    // A null key deletes the section, a null value deletes the key, else the key is set. An edit
    // that changes nothing writes nothing and still succeeds.
    bool changed = !key     ? doc.DeleteSection(section)
                   : !value ? doc.DeleteKey(section, *key)
                            : doc.Set(section, *key, *value);
    if (!changed) return true;

    std::string why;
    // The lock is released only when `lock` closes at return, after the new file is in place.
    if (ReplaceFileContent(file, doc.Serialize(), &why)) return true;
    PlatformLog('E', "INI %s: cannot write: %s", file.c_str(), why.c_str());
    return false;
}

}  // namespace

std::string Ini::GetString(std::string_view section, std::string_view key, std::string_view def,
                           const std::string& file, size_t bufferSize) {
    std::optional<std::string> value = Load(file).Find(section, key);
    if (!value) {
        std::string_view d = def;
        while (!d.empty() && (d.back() == ' ' || d.back() == '\t')) d.remove_suffix(1);
        return CutToBuffer(std::string(d), bufferSize);
    }
    const std::string& v = *value;
    // Only a matching pair of quotes at both ends is removed: 'a' gives a, while 'a" stays as it
    // is. A default is never unquoted.
    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v[v.size() - 1] == v[0])
        return CutToBuffer(v.substr(1, v.size() - 2), bufferSize);
    return CutToBuffer(std::move(*value), bufferSize);
}

int Ini::GetInt(std::string_view section, std::string_view key, int def, const std::string& file) {
    // Read through GetString, so quotes are removed and the value trimmed first. "12abc" gives 12
    // and "abc" gives 0.
    std::string v = GetString(section, key, "", file, 1024);
    if (v.empty()) return def;
    size_t i = 0;
    bool negative = false;
    if (v[i] == '+' || v[i] == '-') negative = v[i++] == '-';
    long long n = 0;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
        n = n * 10 + (v[i] - '0');
        // The magnitude stops at INT_MAX + 1 so a long digit run cannot overflow. "+99999999999"
        // then clamps to INT_MAX, and "-99999999999" gives exactly INT_MIN.
        if (n > static_cast<long long>(INT_MAX) + 1) n = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) n = -n;
    if (n > INT_MAX) n = INT_MAX;
    return static_cast<int>(n);
}

bool Ini::WriteString(std::string_view section, Text key, Text value, const std::string& file) {
    std::optional<std::string_view> k, v;
    if (!key.IsNull()) k = key.View();
    // A null Text becomes an empty optional, which Update reads as a delete; a non-null empty
    // value sets the key to "".
    if (!value.IsNull()) v = value.View();
    std::string why;
    if (!ValidNames(section, k, v, why)) {
        PlatformLog('E', "INI %s: write refused: %s", file.c_str(), why.c_str());
        return false;
    }
    return Update(file, section, k, v);
}

bool Ini::WriteInt(std::string_view section, std::string_view key, int value,
                   const std::string& file) {
    return WriteString(section, Text(key), Text(std::to_string(value)), file);
}

// Each call reparses the whole file; nothing is cached between calls.
std::vector<std::string> Ini::GetSectionNames(const std::string& file) {
    return Load(file).Sections();
}

std::vector<std::string> Ini::GetKeys(std::string_view section, const std::string& file) {
    return Load(file).Keys(section);
}

}  // namespace platform
