#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cachefile {

// The system-wide lock every operation on any cache file holds.
inline constexpr const char kCacheMutexName[] = "Ulx CacheMutex";

// The file one cache operation works on. Constructing it waits, without a time limit, for
// the system-wide cache lock and holds it; destroying it closes the file and then releases
// the lock, so the lock covers the opening, every retry and its waits, the reading or
// writing, and the closing. One object lives for exactly one operation.
//
// Reading and writing throw support::MsgError with the system's error text.
class CCacheFile {
public:
    CCacheFile();
    ~CCacheFile();
    CCacheFile(const CCacheFile&) = delete;
    CCacheFile& operator=(const CCacheFile&) = delete;

    // Whether the cache lock could be taken at all (its lock file in the runtime folder
    // could be opened); without it no operation may touch the file.
    bool Locked() const { return locked_; }

    // Opens the cache file (the cache path, else DefaultCachePath of the module's own file)
    // for reading and writing, created when missing, never truncated, and takes it
    // exclusively: a file another program holds the same way counts as not opened.
    //
    // A file made here is 0660 whatever the umask, so that the group (the engine's driver,
    // every desktop user's emulator and editor) can use it after its maker.
    bool OpenCache();
    // After a failed OpenCache: the file (or, where it is missing, its folder) with its
    // owner, group and mode by name, the user of this process and the cause, and for a file
    // refused to this user the remedy (platform::GroupFileFault); else "".
    std::string OpenFault() const;
    // The errno of the last failed OpenCache; 0 after a successful one.
    int OpenError() const { return openError_; }
    void Close();
    const std::string& Path() const { return path_; }

    // The next line from the current position, without its line end (LF or CR LF); false
    // at the end of the file.
    bool ReadLine(std::string& line);
    // Every line of the file from its start.
    std::vector<std::string> ReadAllLines();

    // Writes line and a CR LF at the end of the file, first ending a last line that has no
    // line end of its own, and flushes it to the disk. When any of it fails, the file is cut
    // back to what it was before it throws.
    void AppendLine(std::string_view line);

    // Replaces the whole content by lines, each followed by CR LF. The new content goes to
    // a temporary file beside the cache file (its mode and group), flushed to the disk and
    // renamed over it, so that a crash leaves either the old file or the new one. Only where
    // the folder takes no new file, or the new file cannot have the cache file's group, is
    // the file rewritten in place (the new content over the old, then cut to its length);
    // any other failure to make the file beside it throws and leaves the file as it was.
    // The file is closed afterwards.
    void Rewrite(const std::vector<std::string>& lines);

private:
    void RewriteInPlace(const std::string& content);

    bool locked_ = false;
    int fd_ = -1;
    std::string path_;
    std::string buffer_;  // read-ahead of ReadLine
    size_t bufferPos_ = 0;
    bool eof_ = false;
    int openError_ = 0;
};

}  // namespace cachefile
