#pragma once
// Where a PDF export writes, and the device whose every write is checked.
//
// An earlier file at the target is replaced only by a whole new one: a failed or stopped
// export leaves it byte for byte as it was and nothing beside it. The new file is written
// beside it and takes its place once whole, as platform::FileReplacement replaces files:
// a file the user may not write is refused before anything is written, and the new one
// keeps the earlier one's mode, its group where the user is a member of it, and its owner
// where the process may keep it. A file beside it that cannot be made (no inode left, a
// quota, no descriptor) ends the export before anything is written. Where the folder takes
// no new file at all (the user may change the file, not the folder) the pages go into an
// unnamed file of the export's own in the system's temporary folder, and only once whole
// are they copied over the earlier file, which is the one step that can still leave a part
// (a disk that fills while the copy extends the file, after room was asked for it). A
// device ("/dev/full") or a pipe is written to as it is and never replaced or removed.

#include <QIODevice>
#include <optional>
#include <string>

#include "platform/fs/replace_file.h"
#include "platform/fs/unique_fd.h"

namespace manager::reports {

// A descriptor as a sequential device for a writer (the PDF writer) that goes on when its
// device takes fewer bytes than it was given: each write is given the rest until it takes
// it or fails, and the system's reason for the failure is kept.
class CCheckedFile final : public QIODevice {
public:
    CCheckedFile() { open(QIODevice::WriteOnly); }
    void SetDescriptor(int fd) { fd_ = fd; }
    bool isSequential() const override { return true; }
    bool Failed() const { return error_ != 0; }
    int Error() const { return error_; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;

private:
    int fd_ = -1;
    int error_ = 0;
};

class CExportTarget {
public:
    // CDataError 75 with the system's reason when nothing can be written there.
    explicit CExportTarget(const std::string& path);
    ~CExportTarget();
    CExportTarget(const CExportTarget&) = delete;
    CExportTarget& operator=(const CExportTarget&) = delete;

    QIODevice& Device() { return device_; }
    bool Failed() const { return device_.Failed(); }
    // Every byte or the errno of the failed write (for a writer that is no QIODevice's).
    int Write(const char* data, size_t size) {
        device_.write(data, static_cast<qint64>(size));
        return device_.Error();
    }

    // A stop or a failure: nothing of this export stays.
    void Discard();
    // Puts the whole file in its place; CDataError 61 with the system's reason when it
    // did not take every byte, 75 when it cannot take the earlier file's place.
    void Commit();

private:
    enum class CWay { Beside, Copied, Through };
    [[noreturn]] void Fail(long number, const std::string& what, int error);
    // The painted pages over the earlier file; 0 or the errno of the failed step.
    int CopyOverEarlier();

    std::string path_;    // as the user chose it
    std::string beside_;  // the new file while it is written
    CWay way_ = CWay::Beside;
    std::optional<platform::FileReplacement> place_;  // a file that is not written through
    platform::UniqueFd file_;                         // what the pages are written to
    platform::UniqueFd earlier_;                      // the file copied over, in its folder
    CCheckedFile device_;
};

}  // namespace manager::reports
