/*
 * Tests support::FormatFileVersion and support::GetFileVersionString on fixed version quadruples,
 * on the test program and plug-in stamped by the build, and on ELF files assembled byte by byte.
 * ElfBuilder turns an ElfSpec into a three-section ELF image whose last section holds a 16-byte
 * record: an 8-byte magic, then four 2-byte parts in the file's byte order. Each ElfCase changes
 * one field of the default spec through With. ElfVersionTest writes the image to a temporary file
 * and compares the text read back, and a damaged layout must give the empty text.
 */
#include "support/file_version.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixtures/test_files.h"

namespace {

using support::FileVersion;

// One formatting case. The text is the first part, a dot, then the second and third parts written
// side by side, then "RC" and the fourth part only when the fourth is not 0. For example {10, 12,
// 0, 0} gives "10." + "12" + "0" = "10.120".
struct VersionTextCase {
    FileVersion version;
    const char* text;
};
void PrintTo(const VersionTextCase& c, std::ostream* os) { *os << support_test::CaseName(c.text); }

class FileVersionTextTest : public ::testing::TestWithParam<VersionTextCase> {};

TEST_P(FileVersionTextTest, Formats) {
    EXPECT_EQ(support::FormatFileVersion(GetParam().version), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Texts, FileVersionTextTest,
                         ::testing::Values(VersionTextCase{{2, 0, 5, 0}, "2.05"}, VersionTextCase{{1, 2, 3, 4}, "1.23RC4"},
                                           VersionTextCase{{1, 1, 0, 2}, "1.10RC2"}, VersionTextCase{{1, 1, 1, 0}, "1.11"},
                                           VersionTextCase{{10, 12, 0, 0}, "10.120"},
                                           VersionTextCase{{65535, 65535, 65535, 65535}, "65535.6553565535RC65535"}));

TEST(FileVersionTest, OwnModuleAndStampedFiles) {
    // The test program is stamped 1.2.3.4 and the test plug-in 2.0.5.0 by their builds.
    EXPECT_EQ(support::GetFileVersionString(nullptr), "1.23RC4");
    EXPECT_EQ(support::GetFileVersionString(), "1.23RC4");
    std::string plugin = std::string(VANTOR_TEST_BINARY_DIR) + "/fixtures/logplugin.so";
    EXPECT_EQ(support::GetFileVersionString(plugin.c_str()), "2.05");
}

TEST(FileVersionTest, FilesWithoutARecordGiveTheEmptyText) {
    support_test::TempDir dir;
    support_test::WriteFile(dir.File("text.txt"), "not an ELF file at all");
    // Only the four magic bytes, too short to hold an ELF header.
    support_test::WriteFile(dir.File("short"), "\x7f" "ELF");
    EXPECT_EQ(support::GetFileVersionString(dir.File("text.txt").c_str()), "");
    EXPECT_EQ(support::GetFileVersionString(dir.File("short").c_str()), "");
    EXPECT_EQ(support::GetFileVersionString(dir.File("missing").c_str()), "");
    EXPECT_EQ(support::GetFileVersionString(dir.Path().c_str()), "");
    // An ELF library of the system, not stamped by our build.
    std::string libc = "/lib/x86_64-linux-gnu/libc.so.6";
    if (std::filesystem::exists(libc)) {
        EXPECT_EQ(support::GetFileVersionString(libc.c_str()), "");
    }
}

// Builds a small ELF file with a null section, the section-name table and
// optionally a ".vantor_version" section, in either class and byte order.
struct ElfSpec {
    bool is64 = true;
    bool bigEndian = false;
    std::string sectionName = ".vantor_version";
    std::string magic = "VNTRVER1";
    uint64_t recordSize = 16;
    FileVersion version{3, 1, 4, 1};
    // An override of 0 means the builder writes the computed value, so 0 itself can never be
    // forced into the file.
    uint32_t nameOffsetOverride = 0;  // 0: the real one
    uint16_t shstrndxOverride = 0;    // 0: the real one
    uint64_t shoffOverride = 0;       // 0: the real one
    size_t truncateTo = 0;            // 0: whole file
};

class ElfBuilder {
public:
    explicit ElfBuilder(const ElfSpec& spec) : s_(spec) {}

    std::string Build() {
        const size_t ehsize = s_.is64 ? 64 : 52;
        const size_t shentsize = s_.is64 ? 64 : 40;
        // The length is given explicitly because the char* constructor would stop at the leading
        // NUL. "\0.shstrtab\0" is 11 bytes, which is why the version section's name starts at
        // offset 11.
        std::string names = std::string("\0.shstrtab\0", 11) + s_.sectionName + '\0';
        const uint32_t versionNameOffset = 11;
        std::vector<uint8_t> record(s_.magic.begin(), s_.magic.end());
        record.resize(8);
        for (uint16_t part : s_.version) Put(record, part, 2);
        record.resize(16);

        // The layout is header, name table, record, section table. With the defaults in 64-bit
        // form the names take 11 + 15 + 1 = 27 bytes, so the record sits at 64 + 27 = 91 and the
        // section table at 91 + 16 = 107.
        const uint64_t namesOffset = ehsize;
        const uint64_t recordOffset = namesOffset + names.size();
        const uint64_t shoff = recordOffset + record.size();

        std::vector<uint8_t> out;
        out.insert(out.end(), {0x7F, 'E', 'L', 'F', uint8_t(s_.is64 ? 2 : 1), uint8_t(s_.bigEndian ? 2 : 1), 1});
        out.resize(16);
        Put(out, 3, 2);   // e_type: shared object
        Put(out, 62, 2);  // e_machine
        Put(out, 1, 4);   // e_version
        Put(out, 0, s_.is64 ? 8 : 4);  // e_entry
        Put(out, 0, s_.is64 ? 8 : 4);  // e_phoff
        Put(out, s_.shoffOverride ? s_.shoffOverride : shoff, s_.is64 ? 8 : 4);
        Put(out, 0, 4);  // e_flags
        Put(out, ehsize, 2);
        Put(out, 0, 2);  // e_phentsize
        Put(out, 0, 2);  // e_phnum
        Put(out, shentsize, 2);
        Put(out, 3, 2);  // e_shnum
        Put(out, s_.shstrndxOverride ? s_.shstrndxOverride : 1, 2);
        out.insert(out.end(), names.begin(), names.end());
        out.insert(out.end(), record.begin(), record.end());
        // Section 0 is the all-zero null entry, section 1 is the name table (named at offset 1 of
        // itself), and section 2 holds the record.
        Section(out, 0, 0, 0, 0);
        Section(out, 1, 3, namesOffset, names.size());
        Section(out, s_.nameOffsetOverride ? s_.nameOffsetOverride : versionNameOffset, 1, recordOffset,
                s_.recordSize);
        std::string file(out.begin(), out.end());
        if (s_.truncateTo) file.resize(s_.truncateTo);
        return file;
    }

private:
    // Writes the low width bytes of value, most significant byte first when big-endian, so every
    // multi-byte field follows the spec's byte order.
    void Put(std::vector<uint8_t>& out, uint64_t value, size_t width) {
        for (size_t i = 0; i < width; ++i) {
            size_t shift = s_.bigEndian ? (width - 1 - i) * 8 : i * 8;
            out.push_back(static_cast<uint8_t>(value >> shift));
        }
    }
    // Fields go in the order name, type, flags, address, offset, size, link, info, alignment 1,
    // entry size 0. Words are 8 bytes in 64-bit form, giving 64-byte entries, and 4 bytes
    // otherwise, giving 40-byte entries.
    void Section(std::vector<uint8_t>& out, uint32_t name, uint32_t type, uint64_t offset, uint64_t size) {
        const size_t word = s_.is64 ? 8 : 4;
        Put(out, name, 4);
        Put(out, type, 4);
        Put(out, 2, word);  // flags: alloc
        Put(out, 0, word);  // addr
        Put(out, offset, word);
        Put(out, size, word);
        Put(out, 0, 4);  // link
        Put(out, 0, 4);  // info
        Put(out, 1, word);
        Put(out, 0, word);
    }

    ElfSpec s_;
};

struct ElfCase {
    const char* name;
    ElfSpec spec;
    const char* expected;
};
void PrintTo(const ElfCase& c, std::ostream* os) { *os << support_test::CaseName(c.name); }

class ElfVersionTest : public ::testing::TestWithParam<ElfCase> {};

TEST_P(ElfVersionTest, ReadsTheRecord) {
    support_test::TempDir dir;
    std::string path = dir.File("module.so");
    support_test::WriteFile(path, ElfBuilder(GetParam().spec).Build());
    EXPECT_EQ(support::GetFileVersionString(path.c_str()), GetParam().expected) << GetParam().name;
}

// Starts from the default spec so each case states only the field it changes. The captureless
// lambdas convert to this function pointer.
ElfSpec With(void (*change)(ElfSpec&)) {
    ElfSpec spec;
    change(spec);
    return spec;
}

INSTANTIATE_TEST_SUITE_P(
    Files, ElfVersionTest,
    ::testing::Values(
        ElfCase{"64 little", ElfSpec{}, "3.14RC1"},
        ElfCase{"64 big", With([](ElfSpec& s) { s.bigEndian = true; }), "3.14RC1"},
        ElfCase{"32 little", With([](ElfSpec& s) { s.is64 = false; }), "3.14RC1"},
        ElfCase{"32 big", With([](ElfSpec& s) { s.is64 = false; s.bigEndian = true; }), "3.14RC1"},
        ElfCase{"fourth 0", With([](ElfSpec& s) { s.version = {2, 0, 5, 0}; }), "2.05"},
        ElfCase{"other section", With([](ElfSpec& s) { s.sectionName = ".vantor_versionX"; }), ""},
        ElfCase{"bad magic", With([](ElfSpec& s) { s.magic = "VNTRVER2"; }), ""},
        ElfCase{"record too small", With([](ElfSpec& s) { s.recordSize = 15; }), ""},
        ElfCase{"record past the end", With([](ElfSpec& s) { s.recordSize = 1u << 30; }), "3.14RC1"},
        ElfCase{"name outside the table", With([](ElfSpec& s) { s.nameOffsetOverride = 0xFFFFFFF0u; }), ""},
        ElfCase{"name table index too big", With([](ElfSpec& s) { s.shstrndxOverride = 7; }), ""},
        ElfCase{"section table past the end", With([](ElfSpec& s) { s.shoffOverride = ~0ull >> 1; }), ""},
        ElfCase{"cut inside the section table", With([](ElfSpec& s) { s.truncateTo = 64 + 27 + 16 + 100; }), ""},
        ElfCase{"cut inside the header", With([](ElfSpec& s) { s.truncateTo = 40; }), ""}));

}  // namespace
