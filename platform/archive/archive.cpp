/*
 * Reads or writes a binary stream in one mode, and rejects operations of the other mode with
 * ArchiveError. Numbers are little-endian. Counts and string lengths grow through wider fields
 * behind escape values. Classes and objects share one index sequence, so a class or object met
 * again is written as a short back-reference tag. On loading, the loaded_ table maps tags back to
 * class descriptions or objects. Its slot 0 stands for null. Objects read are handed to the
 * caller. They keep a link to the archive until ForgetObject or the archive's destructor clears
 * it. Every failure throws ArchiveError.
 */
#include "platform/archive/archive.h"

#include <bit>
#include <cstring>

#include "platform/archive/text_codec.h"

namespace platform {
namespace {

// A 16-bit tag of 0 is a null object.
constexpr uint16_t kNullTag = 0;
// Marks a new class: schema, name length and name follow.
constexpr uint16_t kNewClassTag = 0xFFFF;
// In a 16-bit tag, this bit marks a reference to a class rather than to an object.
constexpr uint16_t kClassTag = 0x8000;
// Escape: a 32-bit tag follows, for indexes that a 16-bit tag cannot hold.
constexpr uint16_t kBigObjectTag = 0x7FFF;
// The class bit in a 32-bit tag.
constexpr uint32_t kBigClassTag = 0x80000000u;
// The largest index count that NextMapIndex allows.
constexpr uint32_t kMaxMapCount = 0x3FFFFFFEu;
// Class names must be 1 to 63 bytes.
constexpr size_t kMaxClassName = 64;

[[noreturn]] void Fail(ArchiveError::Cause cause, const std::string& what) {
    throw ArchiveError(cause, what);
}

}  // namespace

// Slot 0 is reserved, so loaded indexes start at 1, and a tag of 0 reads as null.
CArchive::CArchive(ByteStream& stream, Mode mode) : stream_(stream), mode_(mode) {
    loaded_.resize(1);
}

CArchive::~CArchive() {
    // The objects handed out outlive the archive: they no longer report to it.
    for (Loaded& entry : loaded_)
        if (entry.object) entry.object->loadedBy_ = nullptr;
    // Only an open storing archive flushes here. Its errors are swallowed.
    if (closed_ || !IsStoring()) return;
    try {
        stream_.Flush();
    } catch (const ArchiveError&) {
        // Close() reports this; a destructor must not throw.
    }
}

void CArchive::Flush() {
    if (IsStoring()) stream_.Flush();
}

// A second Close does nothing.
void CArchive::Close() {
    if (closed_) return;
    closed_ = true;
    Flush();
}

void CArchive::CheckLoading(const char* op) const {
    if (!IsLoading())
        Fail(ArchiveError::Cause::WriteOnly, std::string(op) + " on a storing archive");
}

void CArchive::CheckStoring(const char* op) const {
    if (!IsStoring())
        Fail(ArchiveError::Cause::ReadOnly, std::string(op) + " on a loading archive");
}

void CArchive::Write(const void* data, size_t n) {
    CheckStoring("write");
    stream_.Write(data, n);
}

size_t CArchive::Read(void* buffer, size_t n) {
    CheckLoading("read");
    return stream_.Read(buffer, n);
}

// Throws on a short read instead of returning a count.
void CArchive::ReadExact(void* buffer, size_t n) {
    if (Read(buffer, n) != n) Fail(ArchiveError::Cause::EndOfFile, "unexpected end of archive");
}

// Values are stored little-endian whatever the host, byte by byte.
template <class U>
void CArchive::WriteLE(U v) {
    uint8_t b[sizeof(U)];
    for (size_t i = 0; i < sizeof(U); ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
    Write(b, sizeof b);
}

// Bytes are assembled from the last to the first: the bytes 0x34 0x12 give 0x1234.
template <class U>
U CArchive::ReadLE() {
    uint8_t b[sizeof(U)];
    ReadExact(b, sizeof b);
    U v = 0;
    for (size_t i = sizeof(U); i-- > 0;) v = static_cast<U>((v << 8) | b[i]);
    return v;
}

CArchive& CArchive::operator<<(uint8_t v) {
    WriteLE(v);
    return *this;
}

CArchive& CArchive::operator<<(uint16_t v) {
    WriteLE(v);
    return *this;
}

CArchive& CArchive::operator<<(uint32_t v) {
    WriteLE(v);
    return *this;
}

CArchive& CArchive::operator<<(uint64_t v) {
    WriteLE(v);
    return *this;
}

CArchive& CArchive::operator<<(float v) {
    return *this << std::bit_cast<uint32_t>(v);
}

CArchive& CArchive::operator<<(double v) {
    return *this << std::bit_cast<uint64_t>(v);
}

CArchive& CArchive::operator>>(uint8_t& v) {
    v = ReadLE<uint8_t>();
    return *this;
}

CArchive& CArchive::operator>>(int8_t& v) {
    v = static_cast<int8_t>(ReadLE<uint8_t>());
    return *this;
}

CArchive& CArchive::operator>>(char& v) {
    v = static_cast<char>(ReadLE<uint8_t>());
    return *this;
}

CArchive& CArchive::operator>>(uint16_t& v) {
    v = ReadLE<uint16_t>();
    return *this;
}

CArchive& CArchive::operator>>(int16_t& v) {
    v = static_cast<int16_t>(ReadLE<uint16_t>());
    return *this;
}

CArchive& CArchive::operator>>(uint32_t& v) {
    v = ReadLE<uint32_t>();
    return *this;
}

CArchive& CArchive::operator>>(int32_t& v) {
    v = static_cast<int32_t>(ReadLE<uint32_t>());
    return *this;
}

CArchive& CArchive::operator>>(uint64_t& v) {
    v = ReadLE<uint64_t>();
    return *this;
}

CArchive& CArchive::operator>>(int64_t& v) {
    v = static_cast<int64_t>(ReadLE<uint64_t>());
    return *this;
}

CArchive& CArchive::operator>>(float& v) {
    v = std::bit_cast<float>(ReadLE<uint32_t>());
    return *this;
}

CArchive& CArchive::operator>>(double& v) {
    v = std::bit_cast<double>(ReadLE<uint64_t>());
    return *this;
}

// A bool takes 4 bytes on read, and any non-zero value is true.
CArchive& CArchive::operator>>(bool& v) {
    v = ReadLE<uint32_t>() != 0;
    return *this;
}

// Worked example: 100 takes 2 bytes. 0xFFFF is written as FFFF followed by a 32-bit 0x0000FFFF.
// Values from 0xFFFFFFFF up add a 64-bit field after the FFFFFFFF escape.
void CArchive::WriteCount(uint64_t count) {
    if (count < 0xFFFF) {
        *this << static_cast<uint16_t>(count);
        return;
    }
    *this << static_cast<uint16_t>(0xFFFF);
    if (count < 0xFFFFFFFFu) {
        *this << static_cast<uint32_t>(count);
        return;
    }
    *this << static_cast<uint32_t>(0xFFFFFFFFu) << count;
}

// Reads back what WriteCount wrote, stopping at the first field that is not an escape value.
uint64_t CArchive::ReadCount() {
    uint16_t w;
    *this >> w;
    if (w != 0xFFFF) return w;
    uint32_t d;
    *this >> d;
    if (d != 0xFFFFFFFFu) return d;
    uint64_t q;
    *this >> q;
    return q;
}

namespace {

// A UTF-16 string is preceded by FF FFFE. The length then follows as in a byte string.
void WriteStringLength(CArchive& ar, uint64_t length, bool utf16) {
    if (utf16) ar << static_cast<uint8_t>(0xFF) << static_cast<uint16_t>(0xFFFE);
    if (length < 0xFF) {
        ar << static_cast<uint8_t>(length);
        return;
    }
    ar << static_cast<uint8_t>(0xFF);
    // 0xFFFE moves up to the 32-bit field, because FFFE in the 16-bit field marks UTF-16. A length
    // of 300 is written as FF 2C 01.
    if (length < 0xFFFE) {
        ar << static_cast<uint16_t>(length);
        return;
    }
    ar << static_cast<uint16_t>(0xFFFF);
    if (length < 0xFFFFFFFFu) {
        ar << static_cast<uint32_t>(length);
        return;
    }
    ar << static_cast<uint32_t>(0xFFFFFFFFu) << length;
}

// Returns the length in characters; utf16 tells their size.
uint64_t ReadStringLength(CArchive& ar, bool& utf16) {
    // After the UTF-16 marker, the length starts again at its byte field.
    utf16 = false;
    uint8_t b;
    ar >> b;
    if (b < 0xFF) return b;
    uint16_t w;
    ar >> w;
    if (w == 0xFFFE) {
        utf16 = true;
        ar >> b;
        if (b < 0xFF) return b;
        ar >> w;
    }
    if (w < 0xFFFF) return w;
    uint32_t d;
    ar >> d;
    if (d < 0xFFFFFFFFu) return d;
    uint64_t q;
    ar >> q;
    return q;
}

}  // namespace

// The length counts bytes, and no conversion is made.
void CArchive::WriteRawString(std::string_view bytes) {
    WriteStringLength(*this, bytes.size(), false);
    Write(bytes.data(), bytes.size());
}

// Invalid UTF-8 is stored byte for byte. Text that CP1252 can hold is stored as single bytes.
// Anything else is stored as UTF-16, with the length in code units.
void CArchive::WriteString(std::string_view utf8) {
    if (!detail::IsValidUtf8(utf8)) {
        WriteRawString(utf8);  // not UTF-8: bytes taken as they are
        return;
    }
    if (std::optional<std::string> single = detail::Utf8ToCp1252(utf8)) {
        WriteRawString(*single);
        return;
    }
    std::u16string wide = detail::Utf8ToUtf16(utf8);
    WriteStringLength(*this, wide.size(), true);
    for (char16_t c : wide) *this << static_cast<uint16_t>(c);
}

namespace {

// Returns the raw bytes: 2 per unit for UTF-16. Fills wide only for UTF-16 when it is given.
std::string ReadChars(CArchive& ar, uint64_t length, bool utf16, std::u16string* wide) {
    ByteStream& s = ar.Stream();
    // A position past the end counts as 0 bytes left.
    uint64_t left = s.Length() > s.Position() ? s.Length() - s.Position() : 0;
    uint64_t bytes = utf16 ? length * 2 : length;
    // Checked before allocating: a corrupt length must not ask for gigabytes.
    if (length > left || bytes > left)
        throw ArchiveError(ArchiveError::Cause::EndOfFile, "string longer than the archive");
    std::string raw(static_cast<size_t>(bytes), '\0');
    ar.ReadExact(raw.data(), raw.size());
    // Code units are little-endian byte pairs.
    if (utf16 && wide) {
        wide->resize(static_cast<size_t>(length));
        for (size_t i = 0; i < wide->size(); ++i) {
            (*wide)[i] = static_cast<char16_t>(static_cast<uint8_t>(raw[2 * i]) |
                                               (static_cast<uint8_t>(raw[2 * i + 1]) << 8));
        }
    }
    return raw;
}

}  // namespace

// Converts either encoding to UTF-8.
std::string CArchive::ReadString() {
    CheckLoading("read");
    bool utf16 = false;
    uint64_t length = ReadStringLength(*this, utf16);
    std::u16string wide;
    std::string raw = ReadChars(*this, length, utf16, &wide);
    return utf16 ? detail::Utf16ToUtf8(wide) : detail::Cp1252ToUtf8(raw);
}

// Gives the bytes unconverted, including UTF-16 byte pairs.
std::string CArchive::ReadRawString() {
    CheckLoading("read");
    bool utf16 = false;
    uint64_t length = ReadStringLength(*this, utf16);
    return ReadChars(*this, length, utf16, nullptr);
}

// Classes and objects draw from one counter, so their indexes never collide.
uint32_t CArchive::NextMapIndex() {
    if (mapCount_ >= kMaxMapCount)
        Fail(ArchiveError::Cause::Generic, "too many objects in the archive");
    return mapCount_++;
}

// Indexes from kBigObjectTag up take the 32-bit form. Class 5 is written as 0x8005. Index 0x7FFF
// is written as 0x7FFF followed by a 32-bit tag.
void CArchive::WriteTag(uint32_t index, bool isClass) {
    if (index < kBigObjectTag) {
        *this << static_cast<uint16_t>(isClass ? (kClassTag | index) : index);
    } else {
        *this << kBigObjectTag << (isClass ? (kBigClassTag | index) : index);
    }
}

// A class already written is referenced by its tag. The name is checked only the first time, and
// the schema is truncated to 16 bits.
void CArchive::WriteClass(std::string_view name, uint32_t schema) {
    CheckStoring("WriteClass");
    auto it = storedClasses_.find(name);
    if (it != storedClasses_.end()) {
        WriteTag(it->second, true);
        return;
    }
    if (name.empty() || name.size() >= kMaxClassName)
        Fail(ArchiveError::Cause::BadClass, "invalid class name");
    *this << kNewClassTag << static_cast<uint16_t>(schema) << static_cast<uint16_t>(name.size());
    Write(name.data(), name.size());
    // Registered after writing, so the class takes the next index.
    storedClasses_.emplace(std::string(name), NextMapIndex());
}

void CArchive::WriteClass(const CRuntimeClass* cls) {
    WriteClass(cls->className, cls->schema);
}

// Returns true for a class, with its description. Returns false for an object reference, with its
// index, where 0 means null.
bool CArchive::ReadTag(uint32_t& index, ArchiveClass*& cls) {
    uint16_t tag;
    *this >> tag;
    if (tag == kNewClassTag) {
        uint16_t schema, length;
        *this >> schema >> length;
        if (length == 0 || length >= kMaxClassName)
            Fail(ArchiveError::Cause::BadClass, "invalid class name in archive");
        std::string name(length, '\0');
        ReadExact(name.data(), length);
        Loaded entry;
        entry.isClass = true;
        entry.cls.name = std::move(name);
        entry.cls.schema = schema;
        entry.cls.runtime = FindRuntimeClass(entry.cls.name);
        index = NextMapIndex();
        loaded_.push_back(std::move(entry));
        cls = &loaded_.back().cls;
        return true;
    }
    uint32_t obTag;
    if (tag == kBigObjectTag) {
        *this >> obTag;
    } else {
        // Moves the 16-bit class bit to bit 31: 0x8005 becomes 0x80000005, a reference to class 5.
        obTag = (static_cast<uint32_t>(tag & kClassTag) << 16) | (tag & ~kClassTag);
    }
    if (!(obTag & kBigClassTag)) {
        index = obTag;
        cls = nullptr;
        return false;
    }
    index = obTag & ~kBigClassTag;
    // A class reference must name an earlier class entry.
    if (index == 0 || index >= loaded_.size() || !loaded_[index].isClass)
        Fail(ArchiveError::Cause::BadIndex, "invalid class reference in archive");
    cls = &loaded_[index].cls;
    return true;
}

// Returns a copy. An object reference where a class is expected is an error.
ArchiveClass CArchive::ReadClass() {
    CheckLoading("ReadClass");
    uint32_t index = 0;
    ArchiveClass* cls = nullptr;
    if (!ReadTag(index, cls))
        Fail(ArchiveError::Cause::BadIndex, "object reference where a class was expected");
    return *cls;
}

namespace {

// For a class that is not versionable, the stored schema must equal the low 16 bits of its own
// schema. A versionable class accepts any stored schema, which its object reads through
// GetObjectSchema.
const CRuntimeClass* CheckClass(const ArchiveClass& cls, const CRuntimeClass* expected) {
    if (!cls.runtime)
        throw ArchiveError(ArchiveError::Cause::BadClass, "unknown class " + cls.name);
    if (expected && !cls.runtime->IsDerivedFrom(expected))
        throw ArchiveError(ArchiveError::Cause::BadClass,
                           "class " + cls.name + " is not a " + expected->className);
    uint32_t own = cls.runtime->schema & ~VERSIONABLE_SCHEMA;
    if (!(cls.runtime->schema & VERSIONABLE_SCHEMA) && cls.schema != (own & 0xFFFF))
        throw ArchiveError(ArchiveError::Cause::BadSchema,
                           "class " + cls.name + " has schema " + std::to_string(cls.schema));
    return cls.runtime;
}

}  // namespace

const CRuntimeClass* CArchive::ReadClass(const CRuntimeClass* expected, uint32_t* schema) {
    ArchiveClass cls = ReadClass();
    const CRuntimeClass* runtime = CheckClass(cls, expected);
    if (schema) *schema = cls.schema;
    return runtime;
}

// A null object is written as tag 0, an object already written as its back-reference, and a new
// object as its class followed by its data.
void CArchive::WriteObject(const CObject* object) {
    CheckStoring("WriteObject");
    if (!object) {
        *this << kNullTag;
        return;
    }
    auto it = storedObjects_.find(object);
    if (it != storedObjects_.end()) {
        WriteTag(it->second, false);
        return;
    }
    WriteClass(object->GetRuntimeClass());
    // Registered before Serialize, so a reference back to this object from inside its own data is
    // written as a tag.
    storedObjects_.emplace(object, NextMapIndex());
    // Serialize is not const, as in the layout it mirrors; storing only reads the object.
    const_cast<CObject*>(object)->Serialize(*this);
}

// A back-reference returns the object already read. A new object is created, registered, then
// filled by its Serialize.
CObject* CArchive::ReadObject(const CRuntimeClass* expected) {
    CheckLoading("ReadObject");
    uint32_t index = 0;
    ArchiveClass* found = nullptr;
    if (!ReadTag(index, found)) {
        // Tag 0 reads as null.
        if (index == 0) return nullptr;
        if (index >= loaded_.size() || loaded_[index].isClass)
            Fail(ArchiveError::Cause::BadIndex, "invalid object reference in archive");
        CObject* object = loaded_[index].object;
        if (!object)
            Fail(ArchiveError::Cause::BadIndex, "reference to an object no longer in memory");
        if (expected && !object->IsKindOf(expected))
            Fail(ArchiveError::Cause::BadClass,
                 std::string("object reference is not a ") + expected->className);
        return object;
    }
    ArchiveClass cls = *found;
    const CRuntimeClass* runtime = CheckClass(cls, expected);
    // Held in a unique_ptr until Serialize returns, so an exception deletes it.
    std::unique_ptr<CObject> object(runtime->CreateObject());
    if (!object) Fail(ArchiveError::Cause::BadClass, "class " + cls.name + " cannot be created");
    Loaded entry;
    entry.object = object.get();
    // Registered before Serialize, so nested references to this object resolve to it.
    index = NextMapIndex();
    object->loadedBy_ = this;
    object->loadedIndex_ = index;
    loaded_.push_back(std::move(entry));
    // A versionable class gets its stored schema. Others get the 0xFFFFFFFF sentinel, which is
    // restored after Serialize.
    objectSchema_ = (runtime->schema & VERSIONABLE_SCHEMA) ? cls.schema : 0xFFFFFFFFu;
    object->Serialize(*this);
    objectSchema_ = 0xFFFFFFFFu;
    return object.release();
}

// Later references to that index fail as "no longer in memory". Indexes out of range are ignored.
void CArchive::ForgetObject(uint32_t index) noexcept {
    if (index < loaded_.size()) loaded_[index].object = nullptr;
}

// Can be read once: a second call returns 0xFFFFFFFF.
uint32_t CArchive::GetObjectSchema() {
    uint32_t schema = objectSchema_;
    objectSchema_ = 0xFFFFFFFFu;
    return schema;
}

}  // namespace platform
