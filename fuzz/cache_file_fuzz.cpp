// The driver-layer cache file as the cache editor reads it, on any content:
// record n read through GetCacheIndex is line n split into its fields (LF
// ends a line, a CR before it is dropped), and a record written back from
// what was read reads the same, each field one line of its own.
//
// Input: the cache file's content.

#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tools/cachefile/cache_module.h"
#include "tools/cachefile/cache_record.h"

namespace {

// Reading record n starts from the top each time; a cache with attention
// records is short, and the first ones show every rule.
constexpr int kMaxRecords = 48;

std::vector<std::string> Lines(const std::string& content) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        std::string line = content.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::string OneLine(std::string s) {
    for (char& c : s) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return s;
}

const std::string& CachePath() {
    static const std::string path = [] {
        // The cache lock lives in the runtime folder: a private one.
        ::setenv("VANTOR_RUNDIR", fuzz::ScratchFolder().c_str(), 1);
        const std::string p = fuzz::ScratchFolder() + "/Dealer.$$$";
        cachefile::SetCachePath(p);
        return p;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    fuzz::WriteFile(CachePath(), content);
    const std::vector<std::string> lines = Lines(content);

    int n = 0;
    cachefile::CacheRecord record;
    for (; n < kMaxRecords && cachefile::GetCacheIndex(n, record) == 1; ++n) {
        FUZZ_CHECK(static_cast<size_t>(n) < lines.size(), "a record past the last line");
        FUZZ_CHECK(record == cachefile::ParseCacheLine(lines[static_cast<size_t>(n)]),
                   "record " + std::to_string(n) + " is not its line");

        const cachefile::LeadingFields leading = {
            record.TransNo,  record.JobNo,   record.Date,   record.Time,      record.UserID,
            record.UserName, record.ReelNo,  record.TankNo, record.FluidName, record.FluidPartNo,
            record.DVolume,  record.RVolume, record.Status};
        const std::string written =
            cachefile::FormatCacheLine(leading, record.Trid, "", record.ErrorText);
        FUZZ_CHECK(written.find_first_of("\r\n") == std::string::npos,
                   "a record written on two lines");
        cachefile::CacheRecord expected = record;
        for (std::string* f :
             {&expected.TransNo, &expected.JobNo, &expected.Date, &expected.Time, &expected.UserID,
              &expected.UserName, &expected.ReelNo, &expected.TankNo, &expected.FluidName,
              &expected.FluidPartNo, &expected.DVolume, &expected.RVolume, &expected.Status,
              &expected.Trid, &expected.ErrorText}) {
            *f = OneLine(*f);
        }
        FUZZ_CHECK(cachefile::ParseCacheLine(written) == expected,
                   "a written record reads back changed");
    }
    if (n < kMaxRecords) FUZZ_CHECK(static_cast<size_t>(n) == lines.size(), "a line was not read");
    // Reading never changes the file.
    FUZZ_CHECK(fuzz::ReadFile(CachePath()) == content, "reading changed the cache file");
    return 0;
}
