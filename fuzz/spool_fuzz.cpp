// The transaction spool on a file of any content (damage anywhere: torn
// tails, torn entries between whole ones, garbage): no whole entry is ever
// lost or reordered, an append always reads back last, and every damaged byte
// ends up in the set-aside file rather than nowhere.
//
// Input: a byte that chooses where a later append is torn, then the file.

#include <unistd.h>

#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/log/log_hook.h"
#include "services/database/transaction/transaction_spool.h"
#include "support/msg_error.h"

namespace {

using hubro::CSpoolEntry;
using hubro::CTransactionSpool;

// Bytes an entry takes in the file: magic, two lengths, time, id, record, checksum.
size_t EncodedSize(const CSpoolEntry& e) {
    return 4 + 4 + 4 + 8 + e.id.size() + e.record.size() + 4;
}

size_t EncodedSize(const std::vector<CSpoolEntry>& entries) {
    size_t n = 0;
    for (const CSpoolEntry& e : entries) n += EncodedSize(e);
    return n;
}

bool Same(const CSpoolEntry& a, const CSpoolEntry& b) {
    return a.id == b.id && a.received == b.received && a.record == b.record;
}

void CheckEntries(const std::vector<CSpoolEntry>& got, const std::vector<CSpoolEntry>& want,
                  const char* when) {
    FUZZ_CHECK(got.size() == want.size(), std::string(when) + ": " + std::to_string(got.size()) +
                                              " entries instead of " + std::to_string(want.size()));
    for (size_t i = 0; i < want.size(); ++i)
        FUZZ_CHECK(Same(got[i], want[i]),
                   std::string(when) + ": entry " + std::to_string(i) + " changed");
}

// Bytes of the records in the set-aside file (damage is kept there in entries).
size_t SetAsideBytes(const CTransactionSpool& spool) {
    size_t n = 0;
    for (const CSpoolEntry& e : CTransactionSpool::ReadEntries(spool.SetAsidePath()))
        n += e.record.size();
    return n;
}

CSpoolEntry Entry(const char* id, uint8_t fill) {
    return hubro::MakeSpoolEntry(std::vector<uint8_t>(59, fill), 1700000000, id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::SetLogHook(nullptr);
    fuzz::Input in(data, size);
    const uint8_t tear = in.U8();
    const std::vector<uint8_t> content = in.Rest();

    const std::string folder = fuzz::ScratchFolder();
    CTransactionSpool spool(folder);
    ::unlink(spool.SetAsidePath().c_str());
    fuzz::WriteFile(spool.Path(), std::string(content.begin(), content.end()));

    // Reading skips damage and keeps every whole entry.
    std::vector<CSpoolEntry> entries = spool.ReadAll();
    FUZZ_CHECK(EncodedSize(entries) <= content.size(), "more entries than bytes");
    const size_t damaged = content.size() - EncodedSize(entries);

    // An append after any damage reads back last, behind every whole entry.
    const CSpoolEntry first = Entry("fuzz-1", 0x11);
    spool.Append(first);
    entries.push_back(first);
    CheckEntries(spool.ReadAll(), entries, "after an append");
    FUZZ_CHECK(SetAsideBytes(spool) == damaged,
               "damaged bytes were lost: " + std::to_string(damaged) + " damaged, " +
                   std::to_string(SetAsideBytes(spool)) + " set aside");

    // A torn append (a crash mid-write) is set aside before the next one.
    const std::string whole = fuzz::ReadFile(spool.Path());
    const size_t tornSize = tear % EncodedSize(first);
    fuzz::WriteFile(spool.Path(),
                    whole + whole.substr(whole.size() - EncodedSize(first), tornSize));
    const CSpoolEntry second = Entry("fuzz-2", 0x22);
    spool.Append(second);
    entries.push_back(second);
    CheckEntries(spool.ReadAll(), entries, "after a torn append");
    FUZZ_CHECK(SetAsideBytes(spool) == damaged + tornSize, "the torn append was not set aside");

    // Removing the first entry keeps the others in order.
    spool.RemoveFirst();
    entries.erase(entries.begin());
    CheckEntries(spool.ReadAll(), entries, "after RemoveFirst");
    return 0;
}
