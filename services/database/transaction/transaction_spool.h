// The file that keeps transaction records the database could not take, in
// the order they arrived, until they are stored. Every append reaches the
// disk (fsync) before the module is acknowledged.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace hubro {

struct CSpoolEntry {
    std::string id;  // unique: stored with the row so a replay never stores twice
    int64_t received = 0;  // when the record arrived (seconds since the epoch)
    std::vector<uint8_t> record;
};

class CTransactionSpool {
public:
    // The spool file and its set-aside file live in `folder`.
    explicit CTransactionSpool(const std::string& folder);

    const std::string& Path() const { return path_; }
    const std::string& SetAsidePath() const { return setAsidePath_; }

    // A new unique id for an entry.
    static std::string NewId();

    // Appends and syncs. Throws support::MsgError when the file cannot be written.
    void Append(const CSpoolEntry& entry);
    // The entries in order. An entry cut short by a crash ends the list (logged).
    std::vector<CSpoolEntry> ReadAll() const;
    bool Empty() const;
    // Drops the first entry: the file is rewritten to a temporary file, synced
    // and renamed into place. Throws support::MsgError.
    void RemoveFirst();
    // Keeps an entry that will never be stored in the set-aside file.
    void SetAside(const CSpoolEntry& entry);

private:
    std::string path_;
    std::string setAsidePath_;
};

}  // namespace hubro
