#pragma once
// The finished pages of one rendering, in a temporary file that only its owner can read
// and that has no name (unlinked from the start), so nothing is left behind by a
// cancelled run, a closed window or a program that ends. Only the pages' offsets stay in
// memory, so a report of any length takes the same memory.
//
// The layout pass writes pages and late values (a group's sum printed above its rows),
// then every output reads pages from any thread (pread: no shared position).

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/fs/unique_fd.h"

namespace manager::reports {

class CPageSpool {
public:
    // A new spool in `folder` ("" for the system's temporary folder). CDataError when
    // the file cannot be made.
    explicit CPageSpool(const std::string& folder = {});

    // Writing (the layout pass). CDataError when the disk refuses.
    void AppendPage(const QByteArray& page);
    // Stores a text and returns where it lies (never 0).
    uint64_t AppendValue(const QString& text);
    // Overwrites 8 bytes of a written page with `value`.
    void PatchPage(int page, uint64_t positionInPage, uint64_t value);

    // Reading, from any thread once the pass has finished.
    int PageCount() const { return static_cast<int>(offsets_.size()); }
    // What the file holds, pages and values.
    uint64_t Bytes() const { return end_; }
    QByteArray ReadPage(int page) const;
    QString ReadValue(uint64_t offset) const;

private:
    uint64_t Append(const QByteArray& record);
    QByteArray ReadRecord(uint64_t offset) const;
    void WriteAt(uint64_t offset, const void* data, size_t size);

    platform::UniqueFd fd_;
    std::string folder_;
    std::vector<uint64_t> offsets_;
    uint64_t end_ = 0;
};

}  // namespace manager::reports
