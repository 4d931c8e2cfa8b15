#pragma once
// The lines of one INI file, read and edited the way the Windows profile
// functions see them; every line not touched by an edit is kept as it was.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::detail {

class IniDocument {
public:
    static IniDocument Parse(std::string_view content);
    std::string Serialize() const;

    // Trimmed value of the first matching key in the first matching section.
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;
    std::vector<std::string> Sections() const;
    std::vector<std::string> Keys(std::string_view section) const;

    // Each returns whether the document changed.
    bool Set(std::string_view section, std::string_view key, std::string_view value);
    bool DeleteKey(std::string_view section, std::string_view key);
    bool DeleteSection(std::string_view section);

private:
    struct Range {
        size_t header;  // index of the "[section]" line
        size_t end;     // one past the section's last line
    };
    std::optional<Range> FindSection(std::string_view section) const;
    std::optional<size_t> FindKey(const Range& range, std::string_view key) const;

    std::vector<std::string> lines_;
    std::string eol_ = "\n";
    bool bom_ = false;
};

std::string_view Trim(std::string_view s);

}  // namespace platform::detail
