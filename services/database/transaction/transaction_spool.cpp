#include "services/database/transaction/transaction_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "platform/fs/unique_fd.h"
#include "support/log_writer.h"
#include "support/msg_error.h"

namespace hubro {

namespace {

constexpr char kMagic[4] = {'V', 'T', 'S', 'P'};
constexpr size_t kHeaderSize = 4 + 4 + 4 + 8;
constexpr uint32_t kMaxField = 4096;

void PutLe(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint64_t GetLe(const uint8_t* in, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(in[i]) << (8 * i);
    return value;
}

uint32_t Checksum(const uint8_t* data, size_t size) {
    uint32_t h = 2166136261U;  // FNV-1a
    for (size_t i = 0; i < size; ++i) {
        h ^= data[i];
        h *= 16777619U;
    }
    return h;
}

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
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw support::MsgError(ErrnoText("Write spool", path));
        }
        done += static_cast<size_t>(n);
    }
}

void SyncFolder(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const platform::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Valid()) ::fsync(fd.Get());
}

// Appends the bytes and syncs the file (and, when it was new, its folder).
void AppendSynced(const std::string& path, const std::vector<uint8_t>& bytes) {
    const bool existed = ::access(path.c_str(), F_OK) == 0;
    platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0660));
    if (!fd.Valid()) throw support::MsgError(ErrnoText("Open spool", path));
    WriteAll(fd.Get(), bytes, path);
    if (::fsync(fd.Get()) != 0) throw support::MsgError(ErrnoText("Sync spool", path));
    fd.Reset();
    if (!existed) SyncFolder(path);
}

}  // namespace

CTransactionSpool::CTransactionSpool(const std::string& folder) {
    std::string base = folder.empty() ? "." : folder;
    if (base.back() != '/') base += '/';
    path_ = base + "HubroTransactions.spool";
    setAsidePath_ = base + "HubroTransactions.setaside";
}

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

void CTransactionSpool::Append(const CSpoolEntry& entry) {
    AppendSynced(path_, Encode(entry));
}

std::vector<CSpoolEntry> CTransactionSpool::ReadAll() const {
    std::vector<CSpoolEntry> out;
    std::ifstream in(path_, std::ios::binary);
    if (!in) return out;
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = 0;
    while (at < bytes.size()) {
        const uint8_t* p = bytes.data() + at;
        const size_t left = bytes.size() - at;
        bool good = left >= kHeaderSize && std::memcmp(p, kMagic, 4) == 0;
        uint32_t idLength = 0;
        uint32_t recordLength = 0;
        if (good) {
            idLength = static_cast<uint32_t>(GetLe(p + 4, 4));
            recordLength = static_cast<uint32_t>(GetLe(p + 8, 4));
            good = idLength <= kMaxField && recordLength <= kMaxField &&
                   left >= kHeaderSize + idLength + recordLength + 4;
        }
        const size_t body = kHeaderSize + idLength + recordLength;
        if (good) good = GetLe(p + body, 4) == Checksum(p, body);
        if (!good) {
            support::LogPrintfAsync('*', "HubroS-FWT: Spool [%s] -> %zu damaged bytes at offset %zu ignored",
                                    path_.c_str(), left, at);
            break;
        }
        CSpoolEntry entry;
        entry.received = static_cast<int64_t>(GetLe(p + 12, 8));
        entry.id.assign(reinterpret_cast<const char*>(p + kHeaderSize), idLength);
        entry.record.assign(p + kHeaderSize + idLength, p + body);
        out.push_back(std::move(entry));
        at += body + 4;
    }
    return out;
}

bool CTransactionSpool::Empty() const {
    return ReadAll().empty();
}

void CTransactionSpool::RemoveFirst() {
    std::vector<CSpoolEntry> entries = ReadAll();
    if (entries.empty()) return;
    std::vector<uint8_t> rest;
    for (size_t i = 1; i < entries.size(); ++i) {
        const std::vector<uint8_t> bytes = Encode(entries[i]);
        rest.insert(rest.end(), bytes.begin(), bytes.end());
    }
    const std::string temp = path_ + ".tmp";
    ::unlink(temp.c_str());
    AppendSynced(temp, rest);
    if (::rename(temp.c_str(), path_.c_str()) != 0)
        throw support::MsgError(ErrnoText("Replace spool", path_));
    SyncFolder(path_);
}

void CTransactionSpool::SetAside(const CSpoolEntry& entry) {
    AppendSynced(setAsidePath_, Encode(entry));
}

}  // namespace hubro
