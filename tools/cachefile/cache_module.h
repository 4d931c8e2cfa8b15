#pragma once

// The driver-layer cache module: every program or driver library that touches a cache file
// "<driver>.$$$" goes through these calls, each of which holds the system-wide mutex
// "Ulx CacheMutex" for its whole length, so that no two operations on any cache file
// interleave, whichever process runs them.
//
// A cache file made here is 0660 whatever the umask. The lines go to the log of the module
// that links this one; an outcome ('*': a failure) where that keeps no log, and every line
// that log cannot take, goes to the log of the program hosting it (the engine's), else to the
// error output (cache_tell.h). A file that cannot be opened is named in one more '*' line with
// its owner, group, mode, the user who tried and what to do: the file's group and mode to
// give it, and for an append the TransNo to send again.

#include <string>

#include "tools/cachefile/cache_record.h"

namespace cachefile {

// Creates the cache lock; the first operation does so too when nobody called this.
void InitCacheMutex();

// The full path of the cache file. Empty at start, which means the linking module's own
// file with the extension "$$$" (a driver library writes its cache beside itself).
void SetCachePath(std::string path);
std::string GetCachePath();

// Appends one record with a new Trid. The texts are the fields TransNo to Status, the spare
// field and ErrorText; a null pointer counts as an empty text. Returns 1 when the line was
// written, 0 when the file could not be opened (after four opens and 1.5 s) or not written.
int CacheAddTransaction(const char* TransNo, const char* JobNo, const char* Date, const char* Time,
                        const char* UserID, const char* UserName, const char* ReelNo,
                        const char* TankNo, const char* FluidName, const char* FluidPartNo,
                        const char* DVolume, const char* RVolume, const char* Status,
                        const char* Spare, const char* ErrorText);

// Appends record (TransNo to Status and ErrorText) with an empty spare field; the record's
// own Trid is not used, the line always gets a new one.
int CacheAddRecord(const CacheRecord& record);

// Fills record from line n (0-based) and returns 1; returns 0 and leaves record as it was
// when the file has fewer lines or cannot be opened.
int GetCacheIndex(int n, CacheRecord& record);

// "" when the cache file can be opened now; else the file (or its folder, where it is
// missing) with owner, group and mode, the user of this process and the cause.
std::string CacheOpenFault();

// Removes the first line that contains trid anywhere in it. An empty or null trid removes
// nothing. Returns 1 in every case.
int CacheDeleteTrid(const char* trid);

}  // namespace cachefile
