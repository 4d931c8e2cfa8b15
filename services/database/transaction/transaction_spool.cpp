/*
 * Keeps spooled records in one append-only file of framed entries: a fixed header (marker, id
 * length, record length and arrival time, all little-endian), then the id, the record and a
 * checksum over everything before it. Append syncs each entry to disk. When the file's size no
 * longer matches the size last known to be whole, SetAsideDamage scans the file first, copies
 * damaged stretches into the set-aside file as entries of the same framing, and cuts or rewrites
 * the spool down to whole entries. RemoveFirst rewrites the file without its first entry through a
 * temporary file and a rename, then drops that entry's id from the side file of ids answered in
 * time.
 */
#include "services/database/transaction/transaction_spool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "platform/fs/fd_io.h"
#include "platform/fs/unique_fd.h"
#include "support/log_writer.h"
#include "support/msg_error.h"

namespace hubro {

namespace {

constexpr char kMagic[4] = {'V', 'T', 'S', 'P'};
// The header is 4 marker bytes, 4 for the id length, 4 for the record length and 8 for the arrival
// time, so 20 bytes; the 4-byte checksum follows the id and the record.
constexpr size_t kHeaderSize = 4 + 4 + 4 + 8;
// A header that names a longer id or record is not read as an entry, so a stray marker inside
// damage cannot claim a huge length; this is also the size of the set-aside pieces.
constexpr uint32_t kMaxField = 4096;

// Writes the lowest byte first: 0x0102 with 4 bytes gives 02 01 00 00.
void PutLe(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint64_t GetLe(const uint8_t* in, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(in[i]) << (8 * i);
    return value;
}

// Unsigned arithmetic, so the multiply wraps modulo 2^32.
uint32_t Checksum(const uint8_t* data, size_t size) {
    uint32_t h = 2166136261U;  // FNV-1a
    for (size_t i = 0; i < size; ++i) {
        h ^= data[i];
        h *= 16777619U;
    }
    return h;
}

// Lengths are written as 4 bytes and the arrival as 8; the checksum covers the marker, header, id
// and record.
std::vector<uint8_t> Encode(const CSpoolEntry& entry) {
    std::vector<uint8_t> out(kMagic, kMagic + 4);
    PutLe(out, entry.id.size(), 4);
    PutLe(out, entry.record.size(), 4);
    PutLe(out, static_cast<uint64_t>(entry.received), 8);
    out.insert(out.end(), entry.id.begin(), entry.id.end());
    out.insert(out.end(), entry.record.begin(), entry.record.end());
    PutLe(out, Checksum(out.data(), out.size()), 4);
    return out;
}

std::string ErrnoText(const std::string& what, const std::string& path) {
    return what + " [" + path + "] -> " + std::strerror(errno);
}

void WriteAll(int fd, const std::vector<uint8_t>& bytes, const std::string& path) {
    if (!platform::WriteAll(fd, bytes.data(), bytes.size())) throw support::MsgError(ErrnoText("Write spool", path));
}

// The folder keeps its trailing slash, or is "." when the path has none; syncing it makes a new or
// renamed name in it survive a crash, and a folder that cannot be opened is skipped silently.
void SyncFolder(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const platform::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Valid()) ::fsync(fd.Get());
}

// Appends the bytes and syncs the file (and, when it was new, its folder).
void AppendSynced(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Checked before the open creates the file, so only a newly created file causes its folder to
    // be synced.
    const bool existed = ::access(path.c_str(), F_OK) == 0;
    platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0660));
    if (!fd.Valid()) throw support::MsgError(ErrnoText("Open spool", path));
    WriteAll(fd.Get(), bytes, path);
    if (::fsync(fd.Get()) != 0) throw support::MsgError(ErrnoText("Sync spool", path));
    fd.Reset();
    if (!existed) SyncFolder(path);
}

// A missing or unreadable file reads as no bytes, so an absent spool counts as an empty one.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// 0 when stat fails, which matches a known whole size of 0 for a spool that was never written.
uint64_t FileSize(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

// The length of the whole entry at `p`, or 0 when none starts there.
size_t WholeEntryLength(const uint8_t* p, size_t left) {
    // Needs at least the header plus the checksum; with a 10-byte id and a 100-byte record the
    // body is 130 bytes and the entry 134.
    if (left < kHeaderSize + 4 || std::memcmp(p, kMagic, 4) != 0) return 0;
    const auto idLength = static_cast<uint32_t>(GetLe(p + 4, 4));
    const auto recordLength = static_cast<uint32_t>(GetLe(p + 8, 4));
    if (idLength > kMaxField || recordLength > kMaxField) return 0;
    const size_t body = kHeaderSize + idLength + recordLength;
    if (left < body + 4 || GetLe(p + body, 4) != Checksum(p, body)) return 0;
    return body + 4;
}

// The length an entry at `p` announces in its header, or 0 when it has none.
size_t FramedLength(const uint8_t* p, size_t left) {
    // Unlike WholeEntryLength this trusts the header without the checksum, so it can skip an entry
    // whose header is intact but whose body is damaged.
    if (left < kHeaderSize || std::memcmp(p, kMagic, 4) != 0) return 0;
    const auto idLength = static_cast<uint32_t>(GetLe(p + 4, 4));
    const auto recordLength = static_cast<uint32_t>(GetLe(p + 8, 4));
    if (idLength > kMaxField || recordLength > kMaxField) return 0;
    return kHeaderSize + idLength + recordLength + 4;
}

struct CDamage {
    size_t offset = 0;
    size_t size = 0;
};

struct CSpoolScan {
    std::vector<CSpoolEntry> entries;
    std::vector<CDamage> damage;
};

// Whole entries in order, and the damaged stretches between and after them.
// Past damage the next entry is where the damaged one's own framing ends, or
// else the first offset where a whole entry starts.
CSpoolScan Scan(const std::vector<uint8_t>& bytes) {
    CSpoolScan out;
    const uint8_t* base = bytes.data();
    const size_t size = bytes.size();
    size_t at = 0;
    while (at < size) {
        if (const size_t length = WholeEntryLength(base + at, size - at); length != 0) {
            const uint8_t* p = base + at;
            const auto idLength = static_cast<uint32_t>(GetLe(p + 4, 4));
            CSpoolEntry entry;
            entry.received = static_cast<int64_t>(GetLe(p + 12, 8));
            entry.id.assign(reinterpret_cast<const char*>(p + kHeaderSize), idLength);
            entry.record.assign(p + kHeaderSize + idLength, p + length - 4);
            out.entries.push_back(std::move(entry));
            at += length;
            continue;
        }
        // Defaults to the end, so when no whole entry follows, the damage runs to the end of the
        // file.
        size_t next = size;
        const size_t framed = FramedLength(base + at, size - at);
        // Jumps by the damaged entry's own framing only when bytes remain after it and a whole
        // entry starts exactly there.
        if (framed != 0 && framed < size - at && WholeEntryLength(base + at + framed, size - at - framed) != 0) {
            next = at + framed;
        } else {
            // Otherwise tries each later offset that holds the marker's first byte, stopping where
            // fewer than a header and a checksum remain.
            for (size_t s = at + 1; s + kHeaderSize + 4 <= size; ++s) {
                if (base[s] == static_cast<uint8_t>(kMagic[0]) && WholeEntryLength(base + s, size - s) != 0) {
                    next = s;
                    break;
                }
            }
        }
        // next is always past at, so each damaged stretch has at least one byte and the loop
        // advances.
        out.damage.push_back({at, next - at});
        at = next;
    }
    return out;
}

// With first = 1 the head entry is dropped, as RemoveFirst needs.
std::vector<uint8_t> EncodeAll(const std::vector<CSpoolEntry>& entries, size_t first) {
    std::vector<uint8_t> out;
    for (size_t i = first; i < entries.size(); ++i) {
        const std::vector<uint8_t> bytes = Encode(entries[i]);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

// Puts `bytes` in place of the file: written to a temporary file, synced and
// renamed, so that a crash leaves the old file or the new one.
void ReplaceSynced(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Any leftover temporary file is removed first so that AppendSynced starts from an empty file
    // and does not append to old bytes.
    const std::string temp = path + ".tmp";
    ::unlink(temp.c_str());
    AppendSynced(temp, bytes);
    if (::rename(temp.c_str(), path.c_str()) != 0) throw support::MsgError(ErrnoText("Replace spool", path));
    // The folder is synced so that the rename itself is durable.
    SyncFolder(path);
}

void TruncateSynced(const std::string& path, size_t size) {
    platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (!fd.Valid() || ::ftruncate(fd.Get(), static_cast<off_t>(size)) != 0 || ::fsync(fd.Get()) != 0)
        throw support::MsgError(ErrnoText("Cut spool", path));
}

// An empty string means the access check passed.
std::string AccessProblem(const std::string& path, int mode) {
    if (::access(path.c_str(), mode) == 0) return {};
    return path + ": " + std::strerror(errno);
}

}  // namespace

// An empty id gets a fresh one from NewId.
CSpoolEntry MakeSpoolEntry(std::span<const uint8_t> record, time_t received, const std::string& id) {
    return {id.empty() ? CTransactionSpool::NewId() : id, static_cast<int64_t>(received),
            {record.begin(), record.end()}};
}

CTransactionSpool::CTransactionSpool(const std::string& folder) {
    // An empty folder means the current folder; base always ends in exactly one slash.
    folder_ = folder.empty() ? "." : folder;
    const std::string base = folder_.back() == '/' ? folder_ : folder_ + '/';
    path_ = base + "HubroTransactions.spool";
    setAsidePath_ = base + "HubroTransactions.setaside";
    inTimePath_ = base + "HubroTransactions.intime";
}

// 16 hex digits of nanosecond time, two random 32-bit words and a process-wide counter, which
// keeps ids from one process distinct even if the clock and the random words repeat.
std::string CTransactionSpool::NewId() {
    static std::atomic<uint32_t> counter{0};
    std::random_device device;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    char text[80];
    std::snprintf(text, sizeof text, "%016llx-%08x%08x-%u",
                  static_cast<unsigned long long>(
                      std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()),
                  device(), device(), counter.fetch_add(1));
    return text;
}

// Empty when the folder exists, is a folder and can be written and searched, and any existing
// spool or set-aside file can be read and written; the first problem found is the one returned.
std::string CTransactionSpool::WriteProblem() const {
    struct stat info {};
    if (::stat(folder_.c_str(), &info) != 0) return folder_ + ": " + std::strerror(errno);
    if (!S_ISDIR(info.st_mode)) return folder_ + ": not a folder";
    std::string problem = AccessProblem(folder_, W_OK | X_OK);
    for (const std::string* file : {&path_, &setAsidePath_}) {
        if (problem.empty() && ::access(file->c_str(), F_OK) == 0) problem = AccessProblem(*file, R_OK | W_OK);
    }
    return problem;
}

// True when only whole entries remain in the spool afterwards.
bool CTransactionSpool::SetAsideDamage() {
    const std::vector<uint8_t> bytes = ReadBytes(path_);
    const CSpoolScan scan = Scan(bytes);
    if (scan.damage.empty()) {
        wholeSize_ = bytes.size();
        return true;
    }
    // Reset before any writing, so that a failure leaves the size unknown and the next Append
    // scans again.
    wholeSize_.reset();
    try {
        for (const CDamage& d : scan.damage) {
            // In entries of the file's own framing, so the set-aside file stays readable.
            for (size_t at = 0; at < d.size; at += kMaxField) {
                const auto* piece = bytes.data() + d.offset + at;
                const size_t length = std::min<size_t>(kMaxField, d.size - at);
                SetAside(CSpoolEntry{"damaged-" + NewId(), static_cast<int64_t>(std::time(nullptr)),
                                     std::vector<uint8_t>(piece, piece + length)});
            }
            support::LogPrintfAsync('*', "HubroS-FWT: Spool [%s] -> %zu damaged bytes at offset %zu -> SET ASIDE in [%s]",
                                    path_.c_str(), d.size, d.offset, setAsidePath_.c_str());
        }
        const CDamage& last = scan.damage.back();
        // A single damaged stretch at the very end, such as a torn append, is simply cut off; any
        // other damage makes the file be rewritten from its whole entries.
        if (scan.damage.size() == 1 && last.offset + last.size == bytes.size()) {
            TruncateSynced(path_, last.offset);
            wholeSize_ = last.offset;
        } else {
            const std::vector<uint8_t> whole = EncodeAll(scan.entries, 0);
            ReplaceSynced(path_, whole);
            wholeSize_ = whole.size();
        }
        return true;
    } catch (const support::MsgError& e) {
        support::LogPrintfAsync('*', "HubroS-FWT: Spool [%s] -> damaged bytes stay in place -> e[CString] %s",
                                path_.c_str(), e.c_str());
        return false;
    }
}

void CTransactionSpool::Append(const CSpoolEntry& entry) {
    // Rescans when the whole size is unknown or the file's size has changed since it was last
    // known.
    if (!wholeSize_ || FileSize(path_) != *wholeSize_) SetAsideDamage();
    const std::vector<uint8_t> bytes = Encode(entry);
    try {
        AppendSynced(path_, bytes);
    } catch (const support::MsgError&) {
        wholeSize_.reset();  // a short write leaves a torn tail
        throw;
    }
    // Grows the known size only while it is known; after a reset it stays unknown until the next
    // scan.
    if (wholeSize_) *wholeSize_ += bytes.size();
}

std::vector<CSpoolEntry> CTransactionSpool::ReadAll() const {
    return ReadEntries(path_);
}

std::vector<CSpoolEntry> CTransactionSpool::ReadEntries(const std::string& file) {
    return Scan(ReadBytes(file)).entries;
}

// Reads and scans the whole file on each call.
bool CTransactionSpool::Empty() const {
    return ReadAll().empty();
}

void CTransactionSpool::RemoveFirst() {
    // The rewrite keeps whole entries only: damage must be safe elsewhere first.
    if (!SetAsideDamage()) throw support::MsgError("Damaged bytes of [" + path_ + "] could not be set aside");
    // Read again after the set-aside, since the file may have been cut or rewritten.
    const std::vector<CSpoolEntry> entries = ReadAll();
    if (entries.empty()) return;
    const std::vector<uint8_t> rest = EncodeAll(entries, 1);
    // Reset before the rewrite so that a throw leaves the size unknown.
    wholeSize_.reset();
    ReplaceSynced(path_, rest);
    wholeSize_ = rest.size();
    // When the removed entry was the only one, the spool is now empty and the whole side file is
    // deleted.
    ForgetAnsweredInTime(entries.front().id, entries.size() == 1);
}

// Neither synced nor thrown on failure: a failed note is only logged.
void CTransactionSpool::NoteAnsweredInTime(const std::string& id) {
    const std::string line = id + "\n";
    const platform::UniqueFd fd(::open(inTimePath_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0660));
    if (!fd.Valid() || !platform::WriteAll(fd.Get(), line.data(), line.size()))
        support::LogPrintfAsync('.', "HubroS-FWT: %s", ErrnoText("Note answered in time", inTimePath_).c_str());
}

std::vector<std::string> CTransactionSpool::AnsweredInTime() const {
    std::vector<std::string> ids;
    std::ifstream in(inTimePath_);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) ids.push_back(line);
    return ids;
}

// Nothing is rewritten when the id is not listed; otherwise the remaining ids go to a temporary
// file that is renamed over the list without syncing.
void CTransactionSpool::ForgetAnsweredInTime(const std::string& id, bool spoolEmpty) {
    if (spoolEmpty) {
        ::unlink(inTimePath_.c_str());
        return;
    }
    std::vector<std::string> ids = AnsweredInTime();
    if (std::erase(ids, id) == 0) return;
    std::string text;
    for (const std::string& kept : ids) text += kept + "\n";
    const std::string temp = inTimePath_ + ".tmp";
    ::unlink(temp.c_str());
    const platform::UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0660));
    // A stale id does no harm: it names no entry any more.
    if (fd.Valid() && platform::WriteAll(fd.Get(), text.data(), text.size()))
        (void)::rename(temp.c_str(), inTimePath_.c_str());
    else
        ::unlink(temp.c_str());
}

// The set-aside file only grows; nothing here reads it back or trims it.
void CTransactionSpool::SetAside(const CSpoolEntry& entry) {
    AppendSynced(setAsidePath_, Encode(entry));
}

}  // namespace hubro
