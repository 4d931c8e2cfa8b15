// The classes of the old layout format, which the document only reads: a
// control's record (CType1Object, the same record as a CGoOcx) and a record
// whose content is not used (CType2Object). Storing them writes nothing.
#pragma once

#include <cstdint>
#include <string>

#include "monitor/item_record.h"
#include "platform/archive/object.h"

namespace monitor {

class CType1Object : public platform::CObject {
    VANTOR_DECLARE_SERIAL(CType1Object)

public:
    void Serialize(platform::CArchive& ar) override;
    ItemRecord record;
};

class CType2Object : public platform::CObject {
    VANTOR_DECLARE_SERIAL(CType2Object)

public:
    void Serialize(platform::CArchive& ar) override;
};

}  // namespace monitor
