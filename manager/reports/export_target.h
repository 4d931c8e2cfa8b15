#pragma once
// Where a PDF export writes, and the device whose every write is checked.
//
// A file is written beside itself and takes the earlier file's place (and permissions)
// only once whole, so a failed or stopped export leaves the earlier file byte for byte
// as it was and nothing beside it; a file beside it that cannot be made (no inode left, a
// quota, no descriptor) ends the export before anything is written. Only where the folder
// takes no new file at all (the user may change the file, not the folder) is an earlier
// file rewritten in place, since nothing else can be done there; a failure then leaves
// what was written, for the file cannot be removed there either. A device ("/dev/full")
// or a pipe is written to as it is and never replaced or removed.

#include <QIODevice>
#include <string>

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

    // A stop or a failure: nothing of this export stays (but what was rewritten in place).
    void Discard();
    // Puts the whole file in its place; CDataError 61 with the system's reason when it
    // did not take every byte, 75 when it cannot take the earlier file's place.
    void Commit();

private:
    enum class CWay { Beside, InPlace, Through };
    [[noreturn]] void Fail(long number, const std::string& what, int error);

    std::string path_;    // as the user chose it
    std::string target_;  // the file it names (a symbolic link's target)
    std::string beside_;  // the new file while it is written
    CWay way_ = CWay::Beside;
    bool earlier_ = false;  // a file was there
    unsigned mode_ = 0;     // its permissions
    int fd_ = -1;
    CCheckedFile device_;
};

}  // namespace manager::reports
