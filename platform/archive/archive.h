#pragma once
// CArchive: the MFC archive byte layout (little-endian values, counts, CString
// texts, class and object references) over a ByteStream, so that state blobs,
// bitmaps and layout files keep their format.

#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/archive/byte_stream.h"
#include "platform/archive/object.h"

namespace platform {

class ArchiveError : public std::runtime_error {
public:
    // The CArchiveException causes.
    enum class Cause {
        Generic = 1,
        ReadOnly = 2,
        EndOfFile = 3,
        WriteOnly = 4,
        BadIndex = 5,
        BadClass = 6,
        BadSchema = 7
    };
    ArchiveError(Cause cause, const std::string& what, int osError = 0)
        : std::runtime_error(what), cause_(cause), osError_(osError) {}
    Cause GetCause() const { return cause_; }
    // errno of a failed file operation, 0 otherwise.
    int OsError() const { return osError_; }

private:
    Cause cause_;
    int osError_;
};

// A class as found in an archive: its name, its stored schema and, when a
// class of that name is registered, its run-time class.
struct ArchiveClass {
    std::string name;
    uint32_t schema = 0;
    const CRuntimeClass* runtime = nullptr;
};

class CArchive {
public:
    enum Mode { load = 0, store = 1 };

    CArchive(ByteStream& stream, Mode mode);
    // Flushes a storing archive; errors there are swallowed, so call Close() to see them.
    ~CArchive();
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    bool IsLoading() const { return mode_ == load; }
    bool IsStoring() const { return mode_ == store; }
    // After Flush the stream stands at the archive's logical position, so that
    // a caller may read or write raw bytes on Stream() directly.
    void Flush();
    void Close();
    ByteStream& Stream() { return stream_; }

    // Raw bytes. Read returns how many bytes there were (short only at the end).
    void Write(const void* data, size_t n);
    size_t Read(void* buffer, size_t n);
    // Reads exactly n bytes or throws ArchiveError(EndOfFile).
    void ReadExact(void* buffer, size_t n);

    CArchive& operator<<(uint8_t v);
    CArchive& operator<<(int8_t v) { return *this << static_cast<uint8_t>(v); }
    CArchive& operator<<(char v) { return *this << static_cast<uint8_t>(v); }
    CArchive& operator<<(uint16_t v);
    CArchive& operator<<(int16_t v) { return *this << static_cast<uint16_t>(v); }
    CArchive& operator<<(uint32_t v);
    CArchive& operator<<(int32_t v) { return *this << static_cast<uint32_t>(v); }
    CArchive& operator<<(uint64_t v);
    CArchive& operator<<(int64_t v) { return *this << static_cast<uint64_t>(v); }
    CArchive& operator<<(float v);
    CArchive& operator<<(double v);
    // As a 32-bit BOOL.
    CArchive& operator<<(bool v) { return *this << static_cast<uint32_t>(v ? 1 : 0); }
    CArchive& operator<<(const std::string& s) {
        WriteString(s);
        return *this;
    }
    // Without these a literal or any other pointer would convert to bool.
    CArchive& operator<<(const char* s) {
        WriteString(s);
        return *this;
    }
    CArchive& operator<<(std::string_view s) {
        WriteString(s);
        return *this;
    }
    template <class T>
    CArchive& operator<<(const T* object) {
        static_assert(std::is_base_of_v<CObject, T>, "only CObject pointers are archived");
        WriteObject(object);
        return *this;
    }

    CArchive& operator>>(uint8_t& v);
    CArchive& operator>>(int8_t& v);
    CArchive& operator>>(char& v);
    CArchive& operator>>(uint16_t& v);
    CArchive& operator>>(int16_t& v);
    CArchive& operator>>(uint32_t& v);
    CArchive& operator>>(int32_t& v);
    CArchive& operator>>(uint64_t& v);
    CArchive& operator>>(int64_t& v);
    CArchive& operator>>(float& v);
    CArchive& operator>>(double& v);
    CArchive& operator>>(bool& v);
    CArchive& operator>>(std::string& s) {
        s = ReadString();
        return *this;
    }

    // Element counts: WORD, or 0xFFFF and a DWORD (and 0xFFFFFFFF and a QWORD).
    void WriteCount(uint64_t count);
    uint64_t ReadCount();

    // CString layout: length BYTE, 0xFF then WORD, 0xFFFF then DWORD, then the
    // characters; a 0xFF 0xFFFE prefix marks UTF-16 characters. Texts are UTF-8
    // in memory and stored as Windows-1252 single-byte characters when they all
    // fit, otherwise in the UTF-16 form; stored single-byte texts read back as
    // Windows-1252.
    void WriteString(std::string_view utf8);
    std::string ReadString();
    // The same layout with the bytes taken and given as they are.
    void WriteRawString(std::string_view bytes);
    std::string ReadRawString();

    // Class references: the first time a class is written it is the new-class
    // tag 0xFFFF, the schema WORD, the name length WORD and the name; later
    // references are 0x8000 | index, or the big tag 0x7FFF and 0x80000000 | index
    // as a DWORD. Objects and classes share one index sequence starting at 1.
    void WriteClass(std::string_view name, uint32_t schema);
    void WriteClass(const CRuntimeClass* cls);
    // Throws ArchiveError (BadIndex) for an object reference or an unknown index.
    ArchiveClass ReadClass();
    // Reads a class reference and checks it against a registered class:
    // BadClass when unknown or not derived from expected, BadSchema when the
    // stored schema differs and the class is not VERSIONABLE_SCHEMA.
    const CRuntimeClass* ReadClass(const CRuntimeClass* expected, uint32_t* schema = nullptr);

    // Objects: a null tag (WORD 0), a reference to an object already in this
    // archive, or its class reference followed by what its Serialize writes.
    void WriteObject(const CObject* object);
    // Creates the object through its registered class; the caller owns the new
    // object (a reference to an object read before returns that same pointer,
    // while the caller keeps it: a reference to an object deleted since is a
    // BadIndex error, never the freed object).
    CObject* ReadObject(const CRuntimeClass* expected = nullptr);
    template <class T>
    T* ReadObjectAs() {
        return static_cast<T*>(ReadObject(T::GetThisClass()));
    }
    // The stored schema of the object being read by a versionable class, once;
    // (uint32_t)-1 otherwise.
    uint32_t GetObjectSchema();

private:
    friend class CObject;
    // An object this archive created is being deleted: later references fail.
    void ForgetObject(uint32_t index) noexcept;

    template <class U>
    void WriteLE(U v);
    template <class U>
    U ReadLE();
    void CheckLoading(const char* op) const;
    void CheckStoring(const char* op) const;
    uint32_t NextMapIndex();
    void WriteTag(uint32_t index, bool isClass);
    // Reads a tag; for a class reference returns true and the class index, for
    // a new class reads it; for an object reference returns false and its index.
    bool ReadTag(uint32_t& index, ArchiveClass*& cls);

    ByteStream& stream_;
    Mode mode_;
    bool closed_ = false;
    uint32_t mapCount_ = 1;  // 0 is the null object
    uint32_t objectSchema_ = 0xFFFFFFFF;
    // Storing: class name / object address -> index.
    std::map<std::string, uint32_t, std::less<>> storedClasses_;
    std::map<const CObject*, uint32_t> storedObjects_;
    // Loading: index -> class or object (null once the object was deleted).
    struct Loaded {
        bool isClass = false;
        ArchiveClass cls;
        CObject* object = nullptr;
    };
    std::vector<Loaded> loaded_;  // index 0 unused
};

}  // namespace platform
