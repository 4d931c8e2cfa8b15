#pragma once
// Windows private-profile semantics over plain INI files: case-insensitive
// sections and keys, trimmed values, one pair of enclosing quotes removed, the
// default when missing, results cut to the caller's buffer size. Writes keep
// every other line and the file's mode, go to a temporary file renamed into
// place, and are serialised between processes by a lock on "<file>.lock".

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Ini {
public:
    // GetPrivateProfileString: the result holds at most bufferSize - 1
    // characters (bufferSize 0 gives ""). Trailing blanks of def are dropped.
    static std::string GetString(std::string_view section, std::string_view key,
                                 std::string_view def, const std::string& file,
                                 size_t bufferSize = 256);
    // GetPrivateProfileInt: missing or empty value gives def; otherwise an
    // optional sign and the leading decimal digits (none gives 0).
    static int GetInt(std::string_view section, std::string_view key, int def,
                      const std::string& file);
    // A key or value argument that may be null, as the Windows call allows;
    // takes texts of every kind without a null ever reaching a string_view.
    class Text {
    public:
        Text(std::nullptr_t) : null_(true) {}
        Text(const char* s)
            : null_(s == nullptr), text_(s ? std::string_view(s) : std::string_view()) {}
        Text(const std::string& s) : text_(s) {}
        Text(std::string_view s) : text_(s) {}
        bool IsNull() const { return null_; }
        std::string_view View() const { return text_; }

    private:
        bool null_ = false;
        std::string_view text_;
    };
    // WritePrivateProfileString: a null value deletes the key, a null key the
    // whole section. False (logged) when the file cannot be written or a name
    // or value would break the file's lines.
    static bool WriteString(std::string_view section, Text key, Text value,
                            const std::string& file);
    static bool WriteInt(std::string_view section, std::string_view key, int value,
                         const std::string& file);
    // Section names in file order; keys of the first matching section in order.
    static std::vector<std::string> GetSectionNames(const std::string& file);
    static std::vector<std::string> GetKeys(std::string_view section, const std::string& file);
};

// Login passwords that the system only checks are stored as salted hashes;
// a stored clear value (no prefix) still checks until it is next written.
inline constexpr std::string_view kPasswordHashPrefix = "{SSHA256}";
std::string HashPassword(std::string_view clear);
bool IsPasswordHash(std::string_view stored);
bool CheckPassword(std::string_view stored, std::string_view entered);
// Equality of two secrets that takes the same time wherever they differ.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

}  // namespace platform
