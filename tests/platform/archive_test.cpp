/*
 * Exercises the binary archive that writes values, texts and objects to a stream in fixed
 * little-endian sizes and reads them back. Store runs a lambda on a storing archive over a
 * MemoryStream and returns the bytes after Close, while Load runs one on a loading archive over
 * given bytes. Most tests therefore write with one, compare the exact layout, and read it back
 * with the other. CTestItem and CTestLeaf serialize through the archive's object table, where each
 * new class and object takes the next index and any later mention is written as a reference to it.
 * Malformed input is expected to raise ArchiveError with a specific cause.
 */
#include "platform/archive/archive.h"
#include "platform/archive/text_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "test_support.h"
#include "tests/fixtures/test_files.h"

namespace platform {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes its value and then its peer through WriteObject, so a chain or cycle of peers is stored
// as one object graph with back references.
class CTestItem : public CObject {
    VANTOR_DECLARE_SERIAL(CTestItem)
public:
    int32_t value = 0;
    CTestItem* peer = nullptr;  // not owned
    void Serialize(CArchive& ar) override {
        if (ar.IsStoring()) {
            ar << value;
            ar.WriteObject(peer);
        } else {
            ar >> value;
            // Loading names the expected class, so a peer of another class is refused. The tests
            // below take ownership of the object returned for a first mention and delete it.
            peer = static_cast<CTestItem*>(ar.ReadObject(CTestItem::GetThisClass()));
        }
    }
};
VANTOR_IMPLEMENT_SERIAL(CTestItem, CObject, 1)

class CTestLeaf : public CObject {
    VANTOR_DECLARE_SERIAL(CTestLeaf)
public:
    uint8_t tag = 0;
    uint32_t loadedSchema = 0;
    void Serialize(CArchive& ar) override {
        if (ar.IsStoring()) {
            ar << tag;
        } else {
            // Captures the schema read from the stream for this object. Under VERSIONABLE_SCHEMA
            // it may be older than the declared 2, and VersionableSchemaReadsOlderObjects expects
            // 1 here.
            loadedSchema = ar.GetObjectSchema();
            ar >> tag;
        }
    }
};
// Schema 2, marked versionable, so data stored under an older schema still loads. CTestItem's
// plain schema 1 instead rejects a stored 2 with BadSchema.
VANTOR_IMPLEMENT_SERIAL(CTestLeaf, CObject, 2 | VERSIONABLE_SCHEMA)

template <class Fn>
Bytes Store(Fn&& fn) {
    MemoryStream stream;
    {
        CArchive ar(stream, CArchive::store);
        fn(ar);
        ar.Close();
    }
    return stream.Data();
}

template <class Fn>
void Load(const Bytes& bytes, Fn&& fn) {
    MemoryStream stream(bytes);
    CArchive ar(stream, CArchive::load);
    fn(ar);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Text(const char* s) {
    // Takes the characters without the terminating NUL, since class names are written behind their
    // own length.
    return Bytes(s, s + std::strlen(s));
}

// Each value takes a fixed size, low byte first: a bool four bytes, a double eight, a float four.
// WriteCount(3) takes a WORD, while 0x12345 follows a 0xFFFF marker as a DWORD. WriteString puts a
// one-byte length 2 before "ab".
TEST(PlatformArchive, ValuesAreLittleEndianInTheirWindowsSizes) {
    Bytes bytes = Store([](CArchive& ar) {
        ar << uint8_t{1} << uint16_t{0x0203} << uint32_t{0x04050607} << int32_t{-2} << true << 1.5
           << 0.25f << int64_t{-1};
        ar.WriteCount(3);
        ar.WriteCount(0x12345);
        ar.WriteString("ab");
    });
    Bytes expected = {0x01, 0x03, 0x02, 0x07, 0x06, 0x05, 0x04, 0xFE, 0xFF, 0xFF, 0xFF, 0x01,
                      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F, 0x00,
                      0x00, 0x80, 0x3E, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x03,
                      0x00, 0xFF, 0xFF, 0x45, 0x23, 0x01, 0x00, 0x02, 'a',  'b'};
    EXPECT_EQ(bytes, expected);

    Load(bytes, [](CArchive& ar) {
        uint8_t b;
        uint16_t w;
        uint32_t d;
        int32_t l;
        bool flag;
        double dbl;
        float flt;
        int64_t q;
        ar >> b >> w >> d >> l >> flag >> dbl >> flt >> q;
        EXPECT_EQ(b, 1);
        EXPECT_EQ(w, 0x0203);
        EXPECT_EQ(d, 0x04050607u);
        EXPECT_EQ(l, -2);
        EXPECT_TRUE(flag);
        EXPECT_EQ(dbl, 1.5);
        EXPECT_EQ(flt, 0.25f);
        EXPECT_EQ(q, -1);
        EXPECT_EQ(ar.ReadCount(), 3u);
        EXPECT_EQ(ar.ReadCount(), 0x12345u);
        EXPECT_EQ(ar.ReadString(), "ab");
    });
}

// Lengths below 255 take one byte. From 255 the prefix is a 0xFF byte and then the length as a
// WORD, so 255 is FF FF 00. From 0xFFFE the WORD is 0xFFFF and a DWORD follows, so 70000 = 0x11170
// is written as 70 11 01 00.
TEST(PlatformArchive, StringLengthPrefixes) {
    struct Case {
        size_t length;
        Bytes prefix;
    } cases[] = {
        {0, {0x00}},
        {254, {0xFE}},
        {255, {0xFF, 0xFF, 0x00}},
        {0xFFFD, {0xFF, 0xFD, 0xFF}},
        {0xFFFE, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
        {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
    };
    for (const Case& c : cases) {
        std::string text(c.length, 'x');
        Bytes bytes = Store([&](CArchive& ar) { ar << text; });
        // The total is the prefix plus one byte per character, so for plain ASCII the prefix is
        // the whole overhead.
        ASSERT_EQ(bytes.size(), c.prefix.size() + c.length) << c.length;
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(c.prefix.size())),
                  c.prefix)
            << c.length;
        Load(bytes, [&](CArchive& ar) { EXPECT_EQ(ar.ReadString(), text) << c.length; });
    }
}

// WriteString writes its UTF-8 input as single-byte Windows-1252 when every character exists
// there; otherwise it writes UTF-16 behind a distinct prefix and a count of 16-bit units.
// ReadString turns either form back into the same UTF-8. WriteRawString stores its bytes as they
// are, and ReadRawString returns them unchanged.
TEST(PlatformArchive, TextsAreWindows1252WhenTheyFitElseUtf16) {
    Bytes bytes = Store([](CArchive& ar) {
        ar.WriteString("\xC3\x96l");                 // "Öl"
        ar.WriteString("\xE2\x82\xAC");              // "€"
        ar.WriteString("\xE6\x97\xA5\xE6\x9C\xAC");  // two CJK characters
        ar.WriteRawString("\xD6");
        ar << "lit";  // a literal is a text, not a BOOL
    });
    EXPECT_EQ(bytes, (Bytes{0x02, 0xD6, 'l', 0x01, 0x80, 0xFF, 0xFE, 0xFF, 0x02, 0xE5, 0x65, 0x2C,
                            0x67, 0x01, 0xD6, 0x03, 'l', 'i', 't'}));
    Load(bytes, [](CArchive& ar) {
        EXPECT_EQ(ar.ReadString(), "\xC3\x96l");
        EXPECT_EQ(ar.ReadString(), "\xE2\x82\xAC");
        EXPECT_EQ(ar.ReadString(), "\xE6\x97\xA5\xE6\x9C\xAC");
        EXPECT_EQ(ar.ReadRawString(), "\xD6");
    });
}

// Each character Windows-1252 lacks becomes one '?', as does each invalid byte and each sequence
// cut off at the end. A four-byte sequence is one character, so it gives one '?'.
TEST(PlatformArchive, LossyWindows1252MarksWhatItCannotCarry) {
    const struct {
        const char* utf8;
        const char* cp1252;
    } cases[] = {
        {"Reel", "Reel"},
        {"\xC3\x96l \xE2\x82\xAC", "\xD6l \x80"},       // "Öl €"
        {"\xE6\x97\xA5x", "?x"},                        // a character outside it
        {"a\xFF\xC3", "a??"},                            // an invalid and a cut sequence
        {"\xF0\x9F\x98\x80!", "?!"},                    // four bytes, one character
    };
    // The input is printed with a failure so the case can be found.
    for (const auto& c : cases) EXPECT_EQ(detail::Utf8ToCp1252Lossy(c.utf8), c.cp1252) << c.utf8;
}

// A new class is written as a 0xFFFF tag, a schema WORD, a name-length WORD and the name, and
// takes the next index; its object takes the one after. A later object of the same class names the
// class by index with the high bit set (0x8001), an object already stored is named by its plain
// index, and null by 0x0000.
TEST(PlatformArchive, ObjectsWriteClassOnceThenReferences) {
    CTestItem first, second;
    first.value = 7;
    first.peer = &second;
    second.value = 8;
    second.peer = &first;  // a cycle back to an object already stored
    Bytes bytes = Store([&](CArchive& ar) {
        ar << &first;
        ar << static_cast<const CObject*>(nullptr);
    });
    Bytes expected = Concat({{0xFF, 0xFF, 0x01, 0x00, 0x09, 0x00},
                             Text("CTestItem"),         // new class, index 1
                             {0x07, 0x00, 0x00, 0x00},  // first (index 2)
                             {0x01, 0x80},              // class 1 again
                             {0x08, 0x00, 0x00, 0x00},  // second (index 3)
                             {0x02, 0x00},              // back to first
                             {0x00, 0x00}});            // null
    EXPECT_EQ(bytes, expected);

    Load(bytes, [](CArchive& ar) {
        std::unique_ptr<CTestItem> a(ar.ReadObjectAs<CTestItem>());
        ASSERT_TRUE(a);
        ASSERT_TRUE(a->peer);
        // The load created this peer and nothing else holds it, so the test owns and deletes it.
        // Its own peer points back to a, so the cycle came back as a reference, not a second copy.
        std::unique_ptr<CTestItem> b(a->peer);
        EXPECT_EQ(a->value, 7);
        EXPECT_EQ(b->value, 8);
        EXPECT_EQ(b->peer, a.get());
        EXPECT_EQ(ar.ReadObject(), nullptr);
    });
}

// Indices past the WORD forms are written as a 0x7FFF tag and a DWORD, with 0x80000000 marking a
// class as 0x8000 does in the WORD form. A class seen for the first time still uses the 0xFFFF
// header.
TEST(PlatformArchive, BigIndicesUseTheBigObjectTag) {
    // 0x7FFF leaves take indices 2..0x8000 (the class is 1), pushing later ones past the WORD form.
    std::vector<std::unique_ptr<CTestLeaf>> leaves;
    for (int i = 0; i < 0x7FFF; ++i) leaves.push_back(std::make_unique<CTestLeaf>());
    CTestItem late, later;
    Bytes bytes = Store([&](CArchive& ar) {
        for (auto& leaf : leaves) ar << leaf.get();
        ar << &late;  // new class CTestItem: index 0x8001, object 0x8002
        ar << &later;
        ar << static_cast<const CObject*>(&late);
    });
    // The first leaf: new class (6 + 9) and its byte; the others: class reference and byte;
    // then the new class CTestItem (6 + 9).
    size_t tail = 16 + (0x7FFF - 1) * 3 + 15;
    ASSERT_GT(bytes.size(), tail);
    Bytes rest(bytes.begin() + static_cast<long>(tail), bytes.end());
    Bytes expected = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00,   // late: value, null peer
                      0xFF, 0x7F, 0x01, 0x80, 0x00, 0x80,   // later: class 0x8001 by the big tag
                      0x00, 0x00, 0x00, 0x00, 0x00, 0x00,   // later: value, null peer
                      0xFF, 0x7F, 0x02, 0x80, 0x00, 0x00};  // late again: object 0x8002
    EXPECT_EQ(rest, expected);

    Load(bytes, [&](CArchive& ar) {
        // Every object the load creates goes into owned, so all are deleted. The final read must
        // return the same pointer as a, since the stream holds only a reference to late there.
        std::vector<std::unique_ptr<CObject>> owned;
        for (size_t i = 0; i < leaves.size(); ++i)
            owned.emplace_back(ar.ReadObject(CTestLeaf::GetThisClass()));
        CObject* a = ar.ReadObject();
        owned.emplace_back(a);
        owned.emplace_back(ar.ReadObject());
        EXPECT_TRUE(owned.back()->IsKindOf(CTestItem::GetThisClass()));
        EXPECT_EQ(ar.ReadObject(), a);
    });
}

// Two object lists, the later one referring back into the earlier one (as the
// old layout format may): the earlier object while its owner keeps it; once it
// was deleted, a refusal and never the freed object. An object that outlives
// its archive is deleted without it.
TEST(PlatformArchive, ALaterListRefersBackIntoAnEarlierOne) {
    // Both lists go through one archive, so second's peer is stored as a reference to first's
    // index. On load the test expects that reference to resolve to the kept earlier object, or to
    // raise BadIndex once that object was deleted.
    CTestItem first, second;
    second.value = 2;
    second.peer = &first;
    const Bytes bytes = Store([&](CArchive& ar) {
        ar.WriteCount(1);
        ar << &first;
        ar.WriteCount(1);
        ar << &second;
    });
    std::unique_ptr<CTestItem> outlives;
    for (const bool keepEarlier : {true, false}) {
        SCOPED_TRACE(keepEarlier ? "earlier list kept" : "earlier list deleted");
        Load(bytes, [&](CArchive& ar) {
            std::vector<std::unique_ptr<CTestItem>> earlier;
            for (uint64_t n = ar.ReadCount(); n > 0; --n)
                earlier.emplace_back(ar.ReadObjectAs<CTestItem>());
            ASSERT_EQ(earlier.size(), 1u);
            const CTestItem* kept = earlier[0].get();
            // Deleting here, before the later read, is the case under test: the back reference
            // then names an object that no longer exists.
            if (!keepEarlier) earlier.clear();
            ASSERT_EQ(ar.ReadCount(), 1u);
            try {
                std::unique_ptr<CTestItem> later(ar.ReadObjectAs<CTestItem>());
                EXPECT_TRUE(keepEarlier) << "a reference to a deleted object was followed";
                EXPECT_EQ(later->value, 2);
                EXPECT_EQ(later->peer, kept);
            } catch (const ArchiveError& e) {
                EXPECT_FALSE(keepEarlier) << e.what();
                EXPECT_EQ(e.GetCause(), ArchiveError::Cause::BadIndex);
            }
            // Moved out only in the kept run, so the earlier object survives the Load call and the
            // archive that created it.
            if (keepEarlier) outlives = std::move(earlier[0]);
        });
    }
    ASSERT_TRUE(outlives);
    // Deletes the object after its archive is gone.
    outlives.reset();
}

TEST(PlatformArchive, VersionableSchemaReadsOlderObjects) {
    // Builds the stream by hand: a new CTestLeaf class stored at schema 1, followed by the tag
    // byte 5.
    Bytes bytes = Concat({{0xFF, 0xFF, 0x01, 0x00, 0x09, 0x00}, Text("CTestLeaf"), {0x05}});
    Load(bytes, [](CArchive& ar) {
        std::unique_ptr<CTestLeaf> leaf(ar.ReadObjectAs<CTestLeaf>());
        EXPECT_EQ(leaf->tag, 5);
        EXPECT_EQ(leaf->loadedSchema, 1u);
    });
}

// WriteClass writes a class by name and schema with no registered class behind it, and the second
// write of the same name is a reference. ReadClass resolves both to the name, and runtime stays
// null since no class of that name is registered.
TEST(PlatformArchive, ClassReferencesByName) {
    Bytes bytes = Store([](CArchive& ar) {
        ar.WriteClass("CUnknownShape", 3);
        ar.WriteClass("CUnknownShape", 3);
    });
    Load(bytes, [](CArchive& ar) {
        ArchiveClass a = ar.ReadClass();
        EXPECT_EQ(a.name, "CUnknownShape");
        EXPECT_EQ(a.schema, 3u);
        EXPECT_EQ(a.runtime, nullptr);
        EXPECT_EQ(ar.ReadClass().name, "CUnknownShape");
    });
}

TEST(PlatformArchive, MalformedInputRaisesArchiveError) {
    using Cause = ArchiveError::Cause;
    // A complete new-class header for CTestItem at schema 1, reused where a case needs the class
    // known before the faulty part.
    const Bytes itemClass = Concat({{0xFF, 0xFF, 0x01, 0x00, 0x09, 0x00}, Text("CTestItem")});
    // The cases cover short data, lengths far beyond the input (expected to give EndOfFile),
    // unknown or over-long class names, a schema the class does not accept, and indices that name
    // nothing yet. They also read an object index where a class belongs and use class index 1 as
    // the peer object.
    struct Case {
        const char* what;
        Bytes bytes;
        Cause cause;
        int op;  // 0 ReadObject, 1 ReadString, 2 uint32, 3 ReadClass
    } cases[] = {
        {"short value", {0x01, 0x02}, Cause::EndOfFile, 2},
        {"short string", {0x05, 'a', 'b'}, Cause::EndOfFile, 1},
        {"huge string length", {0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0x7F}, Cause::EndOfFile, 1},
        {"huge utf-16 length",
         {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0x7F},
         Cause::EndOfFile,
         1},
        {"empty input", {}, Cause::EndOfFile, 0},
        {"unknown class", Concat({{0xFF, 0xFF, 0x00, 0x00, 0x04, 0x00}, Text("CZed")}),
         Cause::BadClass, 0},
        {"class name too long", Concat({{0xFF, 0xFF, 0x00, 0x00, 0x40, 0x00}, Bytes(64, 'C')}),
         Cause::BadClass, 0},
        {"class name cut short",
         {0xFF, 0xFF, 0x01, 0x00, 0x09, 0x00, 'C', 'T'},
         Cause::EndOfFile,
         0},
        {"wrong schema", Concat({{0xFF, 0xFF, 0x02, 0x00, 0x09, 0x00}, Text("CTestItem")}),
         Cause::BadSchema, 0},
        {"class index out of range", {0x05, 0x80}, Cause::BadIndex, 0},
        {"object index out of range", {0x07, 0x00}, Cause::BadIndex, 0},
        {"big object index out of range", {0xFF, 0x7F, 0x00, 0x00, 0x01, 0x00}, Cause::BadIndex, 0},
        {"object where a class belongs", {0x01, 0x00}, Cause::BadIndex, 3},
        {"class 1 used as object", Concat({itemClass, {0, 0, 0, 0}, {0x01, 0x00}}), Cause::BadIndex,
         0},
        {"object of another class",
         Concat({{0xFF, 0xFF, 0x02, 0x00, 0x09, 0x00}, Text("CTestLeaf"), {0x01}}), Cause::BadClass,
         4},
    };
    for (const Case& c : cases) {
        MemoryStream stream(c.bytes);
        CArchive ar(stream, CArchive::load);
        try {
            switch (c.op) {
                case 0:
                    delete ar.ReadObject();
                    break;
                case 1:
                    ar.ReadString();
                    break;
                case 2: {
                    uint32_t v;
                    ar >> v;
                } break;
                case 3:
                    ar.ReadClass();
                    break;
                // Reads with CTestItem as the expected class, so a stored CTestLeaf is refused
                // with BadClass even though that class is registered.
                case 4:
                    delete ar.ReadObject(CTestItem::GetThisClass());
                    break;
            }
            // Reached only when the read threw nothing, which fails the case.
            ADD_FAILURE() << c.what << ": no error";
        } catch (const ArchiveError& e) {
            EXPECT_EQ(e.GetCause(), c.cause) << c.what << ": " << e.what();
        }
    }
}

// Reading from a storing archive and writing to a loading one each throw ArchiveError.
TEST(PlatformArchive, WrongDirectionIsAnError) {
    MemoryStream stream;
    CArchive ar(stream, CArchive::store);
    uint8_t b;
    EXPECT_THROW(ar >> b, ArchiveError);
    MemoryStream in(Bytes{1});
    CArchive loader(in, CArchive::load);
    EXPECT_THROW(loader << uint8_t{1}, ArchiveError);
}

// The archive's values and bytes written straight to its Stream() interleave in order only after
// Flush brings the stream to the archive's logical position. The load side flushes the same way
// before reading the raw bytes directly.
TEST(PlatformArchive, RawBytesAtTheLogicalPositionAfterFlushOnAFile) {
    support_test::TempDir dir;
    std::string path = dir.File("layout.bin");
    const char raw[] = "BM-raw";
    {
        auto file = FileStream::Open(path, FileStream::Mode::Write);
        ASSERT_TRUE(file);
        CArchive ar(*file, CArchive::store);
        ar << uint16_t{0xABCD};
        ar.Flush();
        ar.Stream().Write(raw, 6);
        ar << std::string("after");
        ar.Close();
        file->Close();
    }
    auto file = FileStream::Open(path, FileStream::Mode::Read);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->FileName(), "layout.bin");
    EXPECT_EQ(file->FilePath(), path);
    CArchive ar(*file, CArchive::load);
    uint16_t w;
    ar >> w;
    EXPECT_EQ(w, 0xABCD);
    ar.Flush();
    char got[6];
    ASSERT_EQ(ar.Stream().Read(got, 6), 6u);
    EXPECT_EQ(std::memcmp(got, raw, 6), 0);
    EXPECT_EQ(ar.ReadString(), "after");
    char extra;
    EXPECT_EQ(ar.Read(&extra, 1), 0u) << "a short read is reported, not thrown";
    std::string error;
    EXPECT_FALSE(FileStream::Open(dir.File("missing.bin"), FileStream::Mode::Read, &error));
    // A failed Open returns null, leaves errno at the system's ENOENT and writes a message to the
    // optional error string.
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace platform
