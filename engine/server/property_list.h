#pragma once
// A module's key=value pairs in the order they first came, with an index
// beside them so that a lookup does not walk the pairs. Keys compare
// case-sensitively.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace engine {

class CPropertyList {
public:
    using Pair = std::pair<std::string, std::string>;

    CPropertyList() = default;
    // The pairs set in order (a repeated key keeps its first place, the last
    // value), as ParsePropertyText gives them.
    CPropertyList(std::initializer_list<Pair> pairs);
    CPropertyList(const std::vector<Pair>& pairs);

    // Replaces the value of the pair with this key or appends a new pair.
    void Set(std::string_view key, std::string_view value);
    // The value, or null when the key is not set.
    const std::string* Find(std::string_view key) const;
    bool Has(std::string_view key) const { return Find(key) != nullptr; }
    size_t Size() const { return pairs_.size(); }

    const std::vector<Pair>& Pairs() const { return pairs_; }
    std::vector<Pair>::const_iterator begin() const { return pairs_.begin(); }
    std::vector<Pair>::const_iterator end() const { return pairs_.end(); }

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view key) const { return std::hash<std::string_view>()(key); }
    };

    std::vector<Pair> pairs_;
    std::unordered_map<std::string, size_t, Hash, std::equal_to<>> index_;
};

}  // namespace engine
