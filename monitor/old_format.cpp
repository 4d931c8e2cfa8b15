#include "monitor/old_format.h"

#include "platform/archive/archive.h"

namespace monitor {

VANTOR_IMPLEMENT_SERIAL(CType1Object, platform::CObject, platform::VERSIONABLE_SCHEMA | 0)
VANTOR_IMPLEMENT_SERIAL(CType2Object, platform::CObject, platform::VERSIONABLE_SCHEMA | 0)

void CType1Object::Serialize(platform::CArchive& ar) {
    if (ar.IsLoading()) record.Read(ar);
}

void CType2Object::Serialize(platform::CArchive& ar) {
    if (!ar.IsLoading()) return;
    // A text, a number, 8 and 8 more bytes, a text: read past, not used.
    uint8_t skipped[8];
    (void)ar.ReadString();
    uint32_t number = 0;
    ar >> number;
    ar.ReadExact(skipped, sizeof skipped);
    ar.ReadExact(skipped, sizeof skipped);
    (void)ar.ReadString();
}

}  // namespace monitor
