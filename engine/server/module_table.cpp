/*
 * Each operation takes the recursive table lock itself, so calls nest freely: CreateModule and
 * GetStatusWords call FindModule, and ListModules calls EnumModules, while the lock is already
 * held. Records live in a vector of owning pointers. Listing and property queries sort that vector
 * by address in place, so the order ForEach sees can change after any listing. Sorting moves only
 * the pointers, so a record itself never moves; a pointer to it stays valid until DestroyModule or
 * Clear erases it.
 */
#include "engine/server/module_table.h"

#include <algorithm>
#include <cstring>

namespace engine {

// CreateModule and GetStatusWords call this while already holding the lock; the recursive mutex
// lets it lock again.
CModuleRecord* CModuleTable::FindModule(uint32_t address) const {
    Lock lock(mutex_);
    for (const auto& record : records_) {
        if (record->Address() == address) return record.get();
    }
    return nullptr;
}

// The lookup and the append happen under one hold of the lock, so two threads creating the same
// address get one record. The kind of an existing record is left as it was.
CModuleRecord& CModuleTable::CreateModule(uint32_t address, ModuleKind kind) {
    Lock lock(mutex_);
    if (CModuleRecord* existing = FindModule(address)) return *existing;
    records_.push_back(std::make_unique<CModuleRecord>(address, kind));
    return *records_.back();
}

bool CModuleTable::DestroyModule(uint32_t address) {
    Lock lock(mutex_);
    // Erasing the owning pointer destroys the record, so any pointer FindModule gave out for it
    // dangles from here on.
    auto it = std::find_if(records_.begin(), records_.end(), [address](const auto& r) { return r->Address() == address; });
    if (it == records_.end()) return false;
    records_.erase(it);
    return true;
}

void CModuleTable::Clear() {
    Lock lock(mutex_);
    records_.clear();
}

size_t CModuleTable::GetModuleCount() const {
    Lock lock(mutex_);
    return records_.size();
}

size_t CModuleTable::CountModules(ModuleKind kind) const {
    Lock lock(mutex_);
    return static_cast<size_t>(
        std::count_if(records_.begin(), records_.end(), [kind](const auto& r) { return r->Kind() == kind; }));
}

// Callers hold the lock. The stable sort keeps records with equal addresses in their previous
// relative order.
void CModuleTable::SortLocked() const {
    std::stable_sort(records_.begin(), records_.end(),
                     [](const auto& a, const auto& b) { return a->Address() < b->Address(); });
}

void CModuleTable::Sort() {
    Lock lock(mutex_);
    SortLocked();
}

uint32_t CModuleTable::EnumModules(uint32_t previous, std::string* type) const {
    Lock lock(mutex_);
    // Sorting first makes the walk ascending, so the first address above previous is the next one.
    // For addresses 5, 9 and 12, previous 9 gives 12 and previous 12 gives 0. A record at address
    // 0 is never returned, because the search looks strictly above previous.
    SortLocked();
    for (const auto& record : records_) {
        if (record->Address() > previous) {
            if (type) *type = record->GetProperty("t");
            return record->Address();
        }
    }
    return 0;
}

std::array<uint32_t, 4> CModuleTable::GetStatusWords(uint32_t address) const {
    Lock lock(mutex_);
    const CModuleRecord* record = FindModule(address);
    // An unknown address reads as the offline words instead of failing.
    return record ? record->status.Words() : ModuleStatusWords::Offline().Words();
}

size_t CModuleTable::ListModules(std::span<ModuleListItem> out) const {
    Lock lock(mutex_);
    size_t count = 0;
    std::string type;
    // The lock is held across the whole loop, so the table cannot change between EnumModules
    // steps. The loop stops at the end of the table or when out is full, whichever comes first.
    for (uint32_t address = EnumModules(0, &type); address != 0 && count < out.size();
         address = EnumModules(address, &type)) {
        ModuleListItem& item = out[count++];
        item.address = static_cast<uint16_t>(address);
        item.type.fill('\0');
        // A type longer than 16 characters is cut; a shorter one is padded with the NULs from the
        // fill above.
        std::memcpy(item.type.data(), type.data(), std::min(type.size(), item.type.size()));
    }
    return count;
}

std::optional<std::string> CModuleTable::GetProperties(const std::string& query) const {
    Lock lock(mutex_);
    SortLocked();
    if (query == "*") {
        std::string text;
        // For example, a record with a=0A10 and t=X gives ";0A10/t=X". A record whose "a" is not
        // exactly 4 characters adds nothing.
        for (const auto& record : records_) {
            const std::string address = record->GetProperty("a");
            if (address.size() != 4) continue;
            for (const auto& [key, value] : record->Properties()) {
                if (key != "a") text += ";" + address + "/" + key + "=" + value;
            }
        }
        return text;
    }
    // "<a>/<key>": the address text has 4 characters, the key is the rest.
    constexpr size_t kAddressLength = 4;
    // For example, "0A10/t" gives address "0A10" and key "t". "0A10" alone and "0A1/t" are
    // refused.
    if (query.size() <= kAddressLength || query[kAddressLength] != '/') return std::nullopt;
    const std::string_view address = std::string_view(query).substr(0, kAddressLength);
    const std::string_view key = std::string_view(query).substr(kAddressLength + 1);
    if (key == "a") return std::nullopt;
    for (const auto& record : records_) {
        if (record->GetProperty("a") != address) continue;
        // When a record with this address text lacks the key, the search moves on to the next
        // record with the same address text.
        if (const std::string* value = record->Properties().Find(key)) return *value;
    }
    return std::nullopt;
}

}  // namespace engine
