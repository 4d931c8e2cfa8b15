/*
 * Holds one statement parameter as a tagged value. Each constructor sets the kind and fills only
 * the matching field, leaving the others at their defaults. Strings, integers and floating types
 * convert implicitly, so a braced list such as {key} builds Params directly.
 */
#pragma once
// A value bound to one '?' marker of a statement. Values are never pasted into SQL.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::odbc {

class Param {
public:
    enum class Kind { Null, Text, Integer, Double };

    Param(std::nullptr_t) : kind_(Kind::Null) {}
    Param(std::string_view text) : kind_(Kind::Text), text_(text) {}
    Param(const std::string& text) : kind_(Kind::Text), text_(text) {}
    // A null const char* becomes SQL NULL, not an empty text.
    Param(const char* text) : kind_(text ? Kind::Text : Kind::Null), text_(text ? text : "") {}

    // bool and char are excluded, so a flag or a single character does not bind as an integer.
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) Param(T value)
        : kind_(Kind::Integer), integer_(static_cast<int64_t>(value)) {}

    template <std::floating_point T>
    Param(T value) : kind_(Kind::Double), double_(static_cast<double>(value)) {}

    static Param Null() { return Param(nullptr); }

    Kind GetKind() const noexcept { return kind_; }
    const std::string& Text() const noexcept { return text_; }
    // This is meaningful only for Kind::Integer; other kinds return 0.
    int64_t Integer() const noexcept { return integer_; }
    double Double() const noexcept { return double_; }

private:
    Kind kind_;
    std::string text_;
    int64_t integer_ = 0;
    double double_ = 0.0;
};

using Params = std::vector<Param>;

}  // namespace platform::odbc
