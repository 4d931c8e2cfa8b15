#pragma once
// The engine's table of known modules. The status engine fills it from the
// bus; the COM server and the windows read it. Every access to the table and
// to a record's status or properties happens under the table lock, which is
// re-entrant and nests inside the client-list lock, never around it.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/server/module_record.h"

namespace engine {

// One entry of ListModules: the address and up to 16 characters of the type
// (not terminated when all 16 are used).
struct ModuleListItem {
    uint16_t address = 0;
    std::array<char, 16> type{};
};

// The room a ListModules caller provides; the server writes no more.
inline constexpr size_t kMaxListedModules = 256;

class CModuleTable {
public:
    using Lock = std::unique_lock<std::recursive_mutex>;

    CModuleTable() = default;
    CModuleTable(const CModuleTable&) = delete;
    CModuleTable& operator=(const CModuleTable&) = delete;

    // Holds the table lock for a sequence of operations (records found under
    // it stay valid while it is held).
    Lock Acquire() const { return Lock(mutex_); }

    // Linear search under the lock; the record stays valid only while the
    // caller holds the lock (or is the only thread that destroys records).
    CModuleRecord* FindModule(uint32_t address) const;
    // Appends a new record (addresses are unique: an existing record with the
    // address is returned as it is).
    CModuleRecord& CreateModule(uint32_t address, ModuleKind kind);
    // Removes and destroys the record; false when there is none.
    bool DestroyModule(uint32_t address);
    void Clear();
    size_t GetModuleCount() const;
    // Records of one kind.
    size_t CountModules(ModuleKind kind) const;

    // Sorts by address, ascending (done whenever the table is listed).
    void Sort();
    // The first record with an address above `previous`, in ascending order:
    // its address (and its "t" property in *type); 0 when there is none.
    uint32_t EnumModules(uint32_t previous, std::string* type) const;

    // The four status words of the module, all 0xFFFFFFFF when unknown.
    std::array<uint32_t, 4> GetStatusWords(uint32_t address) const;
    // Fills `out` in ascending address order, at most out.size() entries;
    // returns the number written.
    size_t ListModules(std::span<ModuleListItem> out) const;
    // "*": every pair of every module whose "a" is 4 characters long, as
    // ";<a>/<key>=<value>" (the "a" pair itself left out), possibly empty.
    // Any other query "<a>/<key>": the value of the first match, or nothing.
    std::optional<std::string> GetProperties(const std::string& query) const;

    // Visits every record in table order under the lock.
    template <class F>
    void ForEach(F&& visit) const {
        Lock lock(mutex_);
        for (const auto& record : records_) visit(*record);
    }

private:
    void SortLocked() const;

    mutable std::recursive_mutex mutex_;
    // Sorting is part of reading the table, so it may happen under a const view.
    mutable std::vector<std::unique_ptr<CModuleRecord>> records_;
};

}  // namespace engine
