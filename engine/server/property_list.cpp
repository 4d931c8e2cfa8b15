/*
 * Pairs are kept in a vector, and an index maps each key to its position. The index's transparent
 * hash and equal_to let a string_view key be looked up without building a string.
 */
#include "engine/server/property_list.h"

namespace engine {

CPropertyList::CPropertyList(std::initializer_list<Pair> pairs) {
    for (const auto& [key, value] : pairs) Set(key, value);
}

CPropertyList::CPropertyList(const std::vector<Pair>& pairs) {
    for (const auto& [key, value] : pairs) Set(key, value);
}

void CPropertyList::Set(std::string_view key, std::string_view value) {
    if (auto it = index_.find(key); it != index_.end()) {
        // An existing key keeps its position; only its value changes.
        pairs_[it->second].second = value;
        return;
    }
    pairs_.emplace_back(std::string(key), std::string(value));
    // Pairs are never removed, so stored positions stay valid.
    index_.emplace(pairs_.back().first, pairs_.size() - 1);
}

const std::string* CPropertyList::Find(std::string_view key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &pairs_[it->second].second;
}

}  // namespace engine
