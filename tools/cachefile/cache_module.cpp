#include "tools/cachefile/cache_module.h"

#include <ctime>
#include <string_view>
#include <vector>

#include "platform/fs/file_owner.h"
#include "platform/time/clock.h"
#include "support/msg_error.h"
#include "tools/cachefile/cache_file.h"
#include "tools/cachefile/cache_tell.h"
#include "tools/cachefile/trid.h"

namespace cachefile {

namespace {

constexpr int kRetries = 3;
constexpr int64_t kRetryWaitMs = 500;

std::string_view Text(const char* s) {
    return s != nullptr ? std::string_view(s) : std::string_view();
}

// The id a record appended now would get, before it is made unique within the file.
std::string TridNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return FormatTrid(local, platform::NowMs());
}

// The first open at once, then up to three more, each after a line naming the failed try
// and half a second. The lock stays held all the while: the waits are for another program
// that holds the file open, not for another cache operation.
template <class LogTry>
bool OpenWithRetries(CCacheFile& file, LogTry&& logTry) {
    if (file.OpenCache()) return true;
    for (int attempt = 0; attempt < kRetries; ++attempt) {
        logTry('c', attempt);
        platform::SleepMs(kRetryWaitMs);
        if (file.OpenCache()) return true;
    }
    logTry('*', kRetries);
    return false;
}

// The line after a final failure to open: which file, whose, why, and what to do. The record
// of an append that could not be kept is lost unless someone sends it again: its TransNo is
// named for that.
void TellOpenFault(const CCacheFile& file, const std::string* transNo = nullptr) {
    std::string fault = file.OpenFault();
    if (fault.empty()) return;
    if (transNo) {
        const bool remedied = !platform::GroupFileRemedy(file.Path(), file.OpenError()).empty();
        fault += (remedied ? ", then send TransNo[" : " -> send TransNo[") + *transNo + "] again";
    }
    Tell('*', "Cache: %s", fault.c_str());
}

}  // namespace

std::string CacheOpenFault() {
    CCacheFile file;
    if (!file.Locked()) return "Could not take the cache lock";
    if (file.OpenCache()) return "";
    return file.OpenFault();
}

int CacheAddTransaction(const char* TransNo, const char* JobNo, const char* Date, const char* Time,
                        const char* UserID, const char* UserName, const char* ReelNo,
                        const char* TankNo, const char* FluidName, const char* FluidPartNo,
                        const char* DVolume, const char* RVolume, const char* Status,
                        const char* Spare, const char* ErrorText) {
    const std::string transNo(Text(TransNo));
    // Names the append in the lines of failed opens; the record's own id is settled once
    // the file is open and its lines can be checked.
    std::string trid = TridNow();
    try {
        CCacheFile file;
        if (!file.Locked()) {
            // Why the lock could not be taken, its file's owner, group and mode, is told by
            // the lock itself (the platform's line).
            Tell('*',
                 "Cache: Add Transaction[%s] to cache file with Trid[%s] -> "
                 "Could not take the cache lock -> FAILED -> send TransNo[%s] again",
                 transNo.c_str(), trid.c_str(), transNo.c_str());
            return 0;
        }
        const bool open = OpenWithRetries(file, [&](char category, int attempt) {
            Tell(category,
                 "Cache: Add Transaction[%s] to cache file with Trid[%s] Try[%d] "
                 "-> Could not open cache file -> FAILED",
                 transNo.c_str(), trid.c_str(), attempt);
        });
        if (!open) {
            TellOpenFault(file, &transNo);
            return 0;
        }

        const std::vector<std::string> lines = file.ReadAllLines();
        trid = UniqueTrid(TridNow(), [&](std::string_view id) {
            // Deleting matches the id anywhere in a line, so it must occur in none.
            for (const auto& l : lines) {
                if (l.find(id) != std::string::npos) return true;
            }
            return false;
        });
        if (trid.empty()) throw support::MsgError("No free Trid in [" + file.Path() + "]");

        const LeadingFields fields = {
            Text(TransNo),  Text(JobNo),   Text(Date),   Text(Time),      Text(UserID),
            Text(UserName), Text(ReelNo),  Text(TankNo), Text(FluidName), Text(FluidPartNo),
            Text(DVolume),  Text(RVolume), Text(Status)};
        file.AppendLine(FormatCacheLine(fields, trid, Text(Spare), Text(ErrorText)));
        Tell('c', "Cache: Add transaction[%s] to cache file with Trid[%s] -> SUCCESS",
             transNo.c_str(), trid.c_str());
        file.Close();
        return 1;
    } catch (const support::MsgError& e) {
        Tell('*', "Cache: Add Transaction[%s] to cache file with Trid[%s] -> %s -> FAILED",
             transNo.c_str(), trid.c_str(), e.c_str());
        return 0;
    }
}

int CacheAddRecord(const CacheRecord& r) {
    return CacheAddTransaction(r.TransNo.c_str(), r.JobNo.c_str(), r.Date.c_str(), r.Time.c_str(),
                               r.UserID.c_str(), r.UserName.c_str(), r.ReelNo.c_str(),
                               r.TankNo.c_str(), r.FluidName.c_str(), r.FluidPartNo.c_str(),
                               r.DVolume.c_str(), r.RVolume.c_str(), r.Status.c_str(), "",
                               r.ErrorText.c_str());
}

int GetCacheIndex(int n, CacheRecord& record) {
    if (n < 0) return 0;
    try {
        CCacheFile file;
        if (!file.Locked()) {
            Tell('*', "Cache: GetCacheIndex -- Internal: t[Could not take the cache lock]");
            return 0;
        }
        if (!file.OpenCache()) {
            Tell('*', "Cache: GetCacheIndex -- Internal: t[Could not open file]");
            TellOpenFault(file);
            return 0;
        }
        std::string line;
        for (int i = 0; i < n; ++i) {
            if (!file.ReadLine(line)) return 0;
        }
        if (!file.ReadLine(line)) return 0;
        record = ParseCacheLine(line);
        return 1;
    } catch (const support::MsgError& e) {
        Tell('*', "Cache: GetCacheIndex -- Internal: t[%s]", e.c_str());
        return 0;
    }
}

int CacheDeleteTrid(const char* trid) {
    const std::string id(Text(trid));
    try {
        CCacheFile file;
        if (!file.Locked()) {
            Tell('*',
                 "Cache: Delete Trid[%s] from cache file -> Could not take the "
                 "cache lock -> FAILED",
                 id.c_str());
            return 1;
        }
        const bool open = OpenWithRetries(file, [&](char category, int attempt) {
            Tell(category,
                 "Cache: Delete Trid[%s] from cache file Try[%d] -> Internal "
                 "t[Could not open file] -> FAILED",
                 id.c_str(), attempt);
        });
        if (!open) {
            TellOpenFault(file);
            return 1;
        }

        std::vector<std::string> remaining;
        bool dropped = false;
        std::string line;
        while (file.ReadLine(line)) {
            // Only the first line holding the id goes; an empty id would match any line.
            if (!dropped && !id.empty() && line.find(id) != std::string::npos) {
                dropped = true;
            } else {
                remaining.push_back(line);
            }
        }
        if (dropped) {
            file.Rewrite(remaining);
            Tell('c', "Cache: Delete Trid[%s] from cache file -> SUCCESS", id.c_str());
        } else {
            Tell('c', "Cache: Delete Trid[%s] from cache file -> NOT FOUND\n", id.c_str());
        }
    } catch (const support::MsgError& e) {
        Tell('*', "Cache: Delete Trid[%s] from cache file -> %s -> FAILED", id.c_str(), e.c_str());
    }
    return 1;
}

}  // namespace cachefile
