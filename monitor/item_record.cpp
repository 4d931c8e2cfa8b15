/*
 * Reads and writes one ItemRecord in the archive, with the state's length leading the fields and
 * its bytes trailing them.
 */
#include "monitor/item_record.h"

#include "platform/archive/archive.h"

namespace monitor {

void ItemRecord::Read(platform::CArchive& ar) {
    uint32_t length = 0;
    ar >> length;
    ar >> module >> type >> clsid;
    ar >> x >> y >> address >> point;
    ar >> server;
    blob.clear();
    const platform::ByteStream& stream = ar.Stream();
    // The bytes left are counted only after the texts and numbers, so the length is checked
    // against what could really follow it.
    const uint64_t left =
        stream.Length() > stream.Position() ? stream.Length() - stream.Position() : 0;
    if (length > left)
        throw platform::ArchiveError(platform::ArchiveError::Cause::EndOfFile,
                                     "control state longer than the file");
    blob.resize(length);
    if (length) ar.ReadExact(blob.data(), length);
}

void ItemRecord::Write(platform::CArchive& ar) const {
    // The length is written as 32 bits, as Read expects; an empty state writes 0 and no bytes.
    ar << static_cast<uint32_t>(blob.size());
    ar << module << type << clsid;
    ar << x << y << address << point;
    ar << server;
    if (!blob.empty()) ar.Write(blob.data(), blob.size());
}

}  // namespace monitor
