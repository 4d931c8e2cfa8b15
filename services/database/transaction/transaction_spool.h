// The file that keeps transaction records the database could not take, in
// the order they arrived, until they are stored. Every append reaches the
// disk (fsync) before the module is acknowledged.
//
// Each entry is framed (magic, lengths, checksum), so damage costs only the
// damaged bytes: a torn tail (a crash or a short write during an append) or a
// damaged entry between good ones is skipped by the reader, and moved to the
// set-aside file before the next append, never hiding the entries after it.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace hubro {

struct CSpoolEntry {
    std::string id;  // unique: stored with the row so a replay never stores twice
    int64_t received = 0;  // when the record arrived (seconds since the epoch)
    std::vector<uint8_t> record;
};

// An entry for `record`, under `id` or, when that is empty, a new one.
CSpoolEntry MakeSpoolEntry(std::span<const uint8_t> record, time_t received, const std::string& id = {});

class CTransactionSpool {
public:
    // The spool file and its set-aside file live in `folder`.
    explicit CTransactionSpool(const std::string& folder);

    const std::string& Folder() const { return folder_; }
    const std::string& Path() const { return path_; }
    const std::string& SetAsidePath() const { return setAsidePath_; }

    // A new unique id for an entry.
    static std::string NewId();

    // "" when the spool and its set-aside file can be written in the folder;
    // otherwise what stands in the way.
    std::string WriteProblem() const;

    // Moves damaged bytes out of the spool into the set-aside file (each piece
    // logged with its size) and cuts them out, so that appends follow the last
    // whole entry. Never throws: when the set-aside file cannot be written the
    // damage stays in place, where the reader skips it. False in that case.
    bool SetAsideDamage();

    // Appends and syncs, after setting aside whatever damage the file has
    // since this object last left it whole. Throws support::MsgError when the
    // file cannot be written.
    void Append(const CSpoolEntry& entry);
    // The whole entries in order; damaged bytes are skipped.
    std::vector<CSpoolEntry> ReadAll() const;
    // The same for any file of spool entries (the set-aside file).
    static std::vector<CSpoolEntry> ReadEntries(const std::string& file);
    bool Empty() const;
    // Drops the first entry: the file is rewritten to a temporary file, synced
    // and renamed into place. Damage is set aside first; when it cannot be,
    // nothing changes. Throws support::MsgError.
    void RemoveFirst();
    // Keeps an entry that will never be stored in the set-aside file.
    void SetAside(const CSpoolEntry& entry);

    // The ids of entries whose module got its answer in time, in a file beside the
    // spool (the entries' own layout stays as earlier releases read it). Noted right
    // after the entry's append; the first entry's id leaves with it (RemoveFirst).
    // Nothing is thrown: an id missing there only counts as an answer that may
    // have been late.
    void NoteAnsweredInTime(const std::string& id);
    // Those ids; none when the file cannot be read.
    std::vector<std::string> AnsweredInTime() const;
    const std::string& AnsweredInTimePath() const { return inTimePath_; }

private:
    // Takes `id` out of the answered-in-time file; the whole file when the spool is empty.
    void ForgetAnsweredInTime(const std::string& id, bool spoolEmpty);

    std::string folder_;
    std::string path_;
    std::string setAsidePath_;
    std::string inTimePath_;
    // The size of the spool file when this object last left it whole: an
    // append to a file of another size checks it first.
    std::optional<uint64_t> wholeSize_;
};

}  // namespace hubro
