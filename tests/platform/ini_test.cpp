/*
 * Tests the settings-file reader and writer against a sample text that SetUp writes fresh into a
 * temporary folder before each fixture test, so no test sees another's writes. The read tests
 * check trimming, quote removal, case-insensitive lookup, first-match rules and cuts to a C-style
 * buffer size. The write tests check that untouched lines survive byte for byte, that line
 * endings, file mode and symbolic links are kept, and that a lock file appears beside the real
 * target. Further tests cover refused and failing writes, group-shared files written under
 * different users, and concurrent writers in separate processes. The last test covers the password
 * hashing helpers in the same namespace.
 */
#include "platform/ini/ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <set>

#include "test_support.h"
#include "tests/fixtures/test_files.h"
#include "tests/fixtures/thread_credentials.h"

namespace platform {
namespace {

using support_test::ReadFile;
using support_test::WriteFile;

// Each line feeds a case below: duplicate Name keys, a commented-out key, a section header with
// blanks inside the brackets, and a second General section spelled in lower case. Several
// expectations depend on this exact text and line order, and ReplacingAValueKeepsEveryOtherLine
// edits it by character count, so any change here means rechecking those tests.
const char* const kSample =
    "; system settings\n"
    "[General]\n"
    "Name =  Vantor  \n"
    "Quoted=\"  spaced  \"\n"
    "Single='x'\n"
    "Mismatch=\"abc'\n"
    "Inner=a \"b\" c\n"
    "Empty=\n"
    "Number=  42abc\n"
    "Negative=-17\n"
    "Letters=abc\n"
    "Huge=99999999999\n"
    "; Commented=1\n"
    "Name=second of the same key\n"
    "\n"
    "[ Other ]\n"
    "name=other section\n"
    "\n"
    "[general]\n"
    "Late=only in the repeated section\n";

// Gives every test its own folder and a fresh copy of kSample in file_, so a test may overwrite or
// delete the file freely.
class PlatformIni : public ::testing::Test {
protected:
    void SetUp() override {
        file_ = dir_.File("Vantoris.ini");
        WriteFile(file_, kSample);
    }
    support_test::TempDir dir_;
    std::string file_;
};

TEST_F(PlatformIni, GetStringSemantics) {
    // buffer acts like a C buffer size: the result keeps at most buffer - 1 bytes, so 4 keeps
    // three characters and both 1 and 0 give the empty string.
    struct Case {
        const char* section;
        const char* key;
        const char* def;
        size_t buffer;
        const char* expected;
    } cases[] = {
        {"General", "Name", "d", 256, "Vantor"},        // trimmed, first of duplicates
        {"GENERAL", "nAmE", "d", 256, "Vantor"},        // case-insensitive
        {"General", "Quoted", "d", 256, "  spaced  "},  // quotes removed, inside kept
        {"General", "Single", "d", 256, "x"},           // single quotes too
        {"General", "Mismatch", "d", 256, "\"abc'"},    // not a pair
        {"General", "Inner", "d", 256, "a \"b\" c"},    // only enclosing quotes
        {"General", "Empty", "d", 256, ""},             // present but empty: not the default
        {"General", "Missing", "fallback", 256, "fallback"},
        {"General", "Missing", "fallback  ", 256, "fallback"},  // default loses trailing blanks
        {"Nowhere", "Name", "def", 256, "def"},
        {"General", "; Commented", "def", 256, "def"},  // comments are no keys
        {"Other", "Name", "d", 256, "other section"},   // section name trimmed
        {"General", "Late", "d", 256, "d"},             // the first matching section counts
        {"General", "Name", "d", 4, "Van"},             // cut to buffer - 1
        {"General", "Missing", "default", 3, "de"},     // the default too
        {"General", "Name", "d", 1, ""},
        {"General", "Name", "d", 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ini::GetString(c.section, c.key, c.def, file_, c.buffer), c.expected)
            << "[" << c.section << "] " << c.key << " buffer " << c.buffer;
    }
    // A file that does not exist reads as if every key were missing: the default comes back and
    // nothing is thrown.
    EXPECT_EQ(Ini::GetString("General", "Name", "gone", dir_.File("missing.ini")), "gone");
}

// The number is read from the leading digits, so "  42abc" gives 42 and "abc" gives 0 rather than
// the default. Only an empty or absent value falls back to 7, and a value beyond the int range is
// clamped to 2147483647.
TEST_F(PlatformIni, GetIntSemantics) {
    EXPECT_EQ(Ini::GetInt("General", "Number", 7, file_), 42);
    EXPECT_EQ(Ini::GetInt("General", "Negative", 7, file_), -17);
    EXPECT_EQ(Ini::GetInt("General", "Letters", 7, file_), 0);
    EXPECT_EQ(Ini::GetInt("General", "Empty", 7, file_), 7);
    EXPECT_EQ(Ini::GetInt("General", "Missing", 7, file_), 7);
    EXPECT_EQ(Ini::GetInt("General", "Huge", 7, file_), 2147483647);
}

// The value is two 2-byte characters. A buffer of 3 allows two bytes and a buffer of 4 allows
// three, but the third byte would be only half of the second character, so both calls keep just
// the first character.
TEST_F(PlatformIni, CutNeverSplitsAUtf8Character) {
    WriteFile(file_, "[A]\nK=\xC3\xA4\xC3\xB6\n");
    EXPECT_EQ(Ini::GetString("A", "K", "", file_, 3), "\xC3\xA4");
    EXPECT_EQ(Ini::GetString("A", "K", "", file_, 4), "\xC3\xA4");
}

// Section names come back in file order with their own spelling, and the repeated section is
// listed as well. GetKeys finds "[ Other ]" from "other" and returns the key name as it is written
// in the file.
TEST_F(PlatformIni, SectionAndKeyLists) {
    EXPECT_EQ(Ini::GetSectionNames(file_),
              (std::vector<std::string>{"General", "Other", "general"}));
    EXPECT_EQ(Ini::GetKeys("other", file_), (std::vector<std::string>{"name"}));
    EXPECT_TRUE(Ini::GetKeys("Nowhere", file_).empty());
}

// The write matches section and key without regard to case and replaces only the first Name line.
// The expected text swaps just that line's 16 characters, so the second Name line, the comments
// and the repeated [general] section must all stay.
TEST_F(PlatformIni, ReplacingAValueKeepsEveryOtherLine) {
    ASSERT_TRUE(Ini::WriteString("general", "NAME", "New", file_));
    std::string expected = kSample;
    expected.replace(expected.find("Name =  Vantor  "), 16, "Name=New");
    EXPECT_EQ(ReadFile(file_), expected);
}

TEST_F(PlatformIni, AddingKeysAndSectionsAndDeleting) {
    // The file uses CR LF endings, and the lines the writes add must copy them.
    WriteFile(file_, "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
    // A new key goes after the section's last key and before the blank line that separates it from
    // [B].
    ASSERT_TRUE(Ini::WriteString("A", "z", "3", file_));
    EXPECT_EQ(ReadFile(file_), "[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n")
        << "after the last key, CR LF kept";
    // A section that is not there is appended after a blank line, followed by its key.
    ASSERT_TRUE(Ini::WriteString("C", "w", "4", file_));
    EXPECT_EQ(ReadFile(file_), "[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n\r\n[C]\r\nw=4\r\n");
    // A null value deletes a single key, matched without regard to case, so "a"/"X" removes x=1.
    ASSERT_TRUE(Ini::WriteString("a", std::string("X"), nullptr, file_));
    // A null key deletes the whole section together with its keys, and the blank line before the
    // next section goes with it.
    ASSERT_TRUE(Ini::WriteString("b", nullptr, nullptr, file_));
    EXPECT_EQ(ReadFile(file_), "[A]\r\nz=3\r\n\r\n[C]\r\nw=4\r\n");
    EXPECT_TRUE(Ini::WriteString("Nowhere", "k", nullptr, file_))
        << "deleting what is not there succeeds";
}

// With no file present, the write creates one with LF endings and only the new section. The read
// back uses a different case to show that lookup still finds the key.
TEST_F(PlatformIni, WriteCreatesAMissingFile) {
    std::string fresh = dir_.File("fresh.ini");
    ASSERT_TRUE(Ini::WriteInt("Log", "MaxLines", 100, fresh));
    EXPECT_EQ(ReadFile(fresh), "[Log]\nMaxLines=100\n");
    EXPECT_EQ(Ini::GetInt("log", "maxlines", 0, fresh), 100);
}

// A write must not reset permissions: a 0640 file stays 0640. A companion file with the suffix
// .lock must exist afterwards.
TEST_F(PlatformIni, WriteKeepsTheFileModeAndLocksBesideIt) {
    ASSERT_EQ(chmod(file_.c_str(), 0640), 0);
    ASSERT_TRUE(Ini::WriteString("General", "Name", "x", file_));
    struct stat st {};
    ASSERT_EQ(stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(stat((file_ + ".lock").c_str(), &st), 0);
}

// A settings file of the group (2770 folder, 0660 file) stays writable for each member
// whoever wrote it first, and under whatever umask: the lock beside it is the group's.
TEST(PlatformIniShared, AFirstWritersUmaskDoesNotShutTheGroupOut) {
    // Switching this thread to other user ids needs root, so the test is skipped elsewhere.
    if (!support_test::ThreadCredentials::CanActAsOthers()) GTEST_SKIP() << "not root";
    constexpr uid_t kFirst = 61101;
    constexpr uid_t kSecond = 61102;
    constexpr gid_t kShared = 61100;
    // The first writer runs once under umask 077 and once under 022. In both runs the assertions
    // below require the lock the first writer creates to end up 0660 and owned by the shared
    // group, so that the second member can still take it.
    for (const mode_t umaskOfTheFirst : {mode_t{077}, mode_t{022}}) {
        SCOPED_TRACE("umask " + std::to_string(umaskOfTheFirst));
        // Other users reach a folder in /tmp, whatever $TMPDIR is.
        support_test::TempDir root("vantor-test", "/tmp");
        // Other users must be able to traverse the temporary root to reach the shared folder.
        ASSERT_EQ(::chmod(root.Path().c_str(), 0755), 0);
        const std::string folder = root.File("etc");
        ASSERT_EQ(::mkdir(folder.c_str(), 0770), 0);
        ASSERT_EQ(::chown(folder.c_str(), 0, kShared), 0);
        // The setgid bit in 02770 makes files created in the folder take its group, which the
        // st_gid check at the end looks for.
        ASSERT_EQ(::chmod(folder.c_str(), 02770), 0);
        const std::string file = folder + "/Vantoris.ini";
        WriteFile(file, "[Net]\n");
        ASSERT_EQ(::chown(file.c_str(), 0, kShared), 0);
        ASSERT_EQ(::chmod(file.c_str(), 0660), 0);

        // Only the first writer runs under the test umask. It is restored before the second writer
        // so that the umask affects only the creator of the lock.
        const mode_t before = ::umask(umaskOfTheFirst);
        bool first = false;
        {
            // As changes this thread's credentials for the enclosing block, and the block ends
            // before the next identity is taken.
            const auto as = support_test::ThreadCredentials::As(kFirst, kFirst, {kShared});
            first = Ini::WriteString("Net", "UseServer", "a", file);
        }
        ::umask(before);
        bool second = false;
        {
            const auto as = support_test::ThreadCredentials::As(kSecond, kSecond, {kShared});
            second = Ini::WriteString("Net", "UseServer", "b", file);
        }
        EXPECT_TRUE(first);
        EXPECT_TRUE(second) << "the second member was shut out by the first one's lock";
        EXPECT_EQ(Ini::GetString("Net", "UseServer", "", file), "b");
        struct stat st {};
        // The lock's mode and group are what allow a different member of the group to open it
        // later.
        ASSERT_EQ(::stat((file + ".lock").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0660u);
        EXPECT_EQ(st.st_gid, kShared);
    }
}

// The write goes through the link to its target. The link must stay a link rather than be replaced
// by a regular file, and the lock is created beside the target, not beside the link.
TEST_F(PlatformIni, WriteThroughASymbolicLinkChangesItsTargetAndKeepsTheLink) {
    std::string link = dir_.File("link.ini");
    ASSERT_EQ(symlink(file_.c_str(), link.c_str()), 0);
    ASSERT_TRUE(Ini::WriteString("General", "Name", "via link", link));
    struct stat st {};
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(Ini::GetString("General", "Name", "", file_), "via link");
    EXPECT_EQ(stat((file_ + ".lock").c_str(), &st), 0);
}

// An installed program folder is read-only and reaches its settings in another folder
// through links: every file a write makes (temporary file, lock) goes beside the
// target, and the program folder keeps only its links.
TEST_F(PlatformIni, WriteThroughALinkFromAnotherFolderLeavesTheLinksFolderAsItWas) {
    struct Case {
        const char* name;
        bool relative;
    };
    // A link holding an absolute path and one holding a path relative to its own folder must both
    // lead to the same target.
    const Case cases[] = {{"absolute link", false}, {"relative link", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support_test::TempDir root;
        const std::string settings = root.File("etc");
        const std::string program = root.File("program");
        ASSERT_EQ(mkdir(settings.c_str(), 0770), 0);
        ASSERT_EQ(mkdir(program.c_str(), 0755), 0);
        const std::string target = settings + "/Vantoris.ini";
        WriteFile(target, "[Ports]\n");
        ASSERT_EQ(chmod(target.c_str(), 0660), 0);
        const std::string link = program + "/Vantoris.ini";
        // The relative form "../etc/Vantoris.ini" is resolved from the program folder, where the
        // link lives.
        ASSERT_EQ(symlink(c.relative ? "../etc/Vantoris.ini" : target.c_str(), link.c_str()), 0);

        ASSERT_TRUE(Ini::WriteString("Ports", "COM1", "/dev/ttyUSB0", link));

        // Listing both folders catches any temporary or lock file left in the wrong place. The
        // program folder may hold only the link, and the settings folder only the target and its
        // lock.
        std::set<std::string> inProgram, inSettings;
        for (const auto& e : std::filesystem::directory_iterator(program))
            inProgram.insert(e.path().filename().string());
        for (const auto& e : std::filesystem::directory_iterator(settings))
            inSettings.insert(e.path().filename().string());
        EXPECT_EQ(inProgram, std::set<std::string>{"Vantoris.ini"});
        EXPECT_EQ(inSettings, (std::set<std::string>{"Vantoris.ini", "Vantoris.ini.lock"}));
        struct stat st {};
        ASSERT_EQ(lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0660u);
        EXPECT_EQ(Ini::GetString("Ports", "COM1", "", target), "/dev/ttyUSB0");
    }
}

// Each refused write would change the file's structure: a newline in a value would add a line, "="
// in a key or "]" in a section name would be read back differently, and an empty section or key
// has no line form. The file must stay exactly kSample, and the refusal is logged.
TEST_F(PlatformIni, WritesThatWouldBreakTheFileAreRefused) {
    test::LogCapture log;
    EXPECT_FALSE(Ini::WriteString("General", "Name", "a\nInjected=1", file_));
    EXPECT_FALSE(Ini::WriteString("General", "K=V", "1", file_));
    EXPECT_FALSE(Ini::WriteString("Gen]eral", "K", "1", file_));
    EXPECT_FALSE(Ini::WriteString("", "K", "1", file_));
    EXPECT_FALSE(Ini::WriteString("General", "", "1", file_));
    EXPECT_EQ(ReadFile(file_), kSample);
    EXPECT_TRUE(log.Contains("write refused"));
}

TEST_F(PlatformIni, WriteFailureIsReported) {
    // The folder does not exist, so there is nowhere to write the file, and the write returns
    // false.
    EXPECT_FALSE(Ini::WriteString("A", "k", "v", dir_.File("no/such/folder.ini")));
}

// A file with no write bit is refused even for root, whom permission bits alone would not stop.
// The refusal is logged with "read-only", and the content stays kSample.
TEST_F(PlatformIni, AReadOnlyFileIsNotReplaced) {
    // No write bit at all: refused for every user, as the read-only attribute is.
    WriteFile(file_, kSample);
    ASSERT_EQ(chmod(file_.c_str(), 0444), 0);
    test::LogCapture log;
    EXPECT_FALSE(Ini::WriteString("General", "Name", "changed", file_));
    EXPECT_EQ(ReadFile(file_), kSample);
    EXPECT_TRUE(log.Contains("read-only"));
}

// Two helper processes write kCount keys each into [Shared], and this process writes kCount keys
// into [Own] at the same time. Every write reads, changes and replaces the whole file, so only
// serialized writers end with all keys present. The b29 check expects a key b29 holding "29".
TEST_F(PlatformIni, TwoProcessesWritingAtOnceKeepBothSetsOfKeys) {
    const int kCount = 30;
    test::Probe a({"iniwrite", file_, "Shared", "a", std::to_string(kCount)});
    test::Probe b({"iniwrite", file_, "Shared", "b", std::to_string(kCount)});
    // And this process as a third writer.
    for (int i = 0; i < kCount; ++i)
        ASSERT_TRUE(Ini::WriteString("Own", "c" + std::to_string(i), "x", file_));
    EXPECT_EQ(a.Wait(), 0);
    EXPECT_EQ(b.Wait(), 0);
    std::vector<std::string> keys = Ini::GetKeys("Shared", file_);
    // The key list is put into a set so that the count measures distinct names: 2 * 30 = 60 means
    // both helpers' keys all survived.
    std::set<std::string> unique(keys.begin(), keys.end());
    EXPECT_EQ(unique.size(), 2u * kCount);
    EXPECT_EQ(Ini::GetKeys("Own", file_).size(), static_cast<size_t>(kCount));
    EXPECT_EQ(Ini::GetString("Shared", "b29", "", file_), "29");
    EXPECT_EQ(Ini::GetString("General", "Name", "", file_), "Vantor");
}

TEST(PlatformPassword, HashesCheckAndClearValuesStayUsable) {
    // The stored form starts with kPasswordHashPrefix, never contains the clear text, and differs
    // between two hashes of the same password. Checking therefore has to take the salt from the
    // stored value.
    std::string stored = HashPassword("s3cret");
    ASSERT_TRUE(IsPasswordHash(stored));
    EXPECT_EQ(stored.find("s3cret"), std::string::npos);
    EXPECT_NE(HashPassword("s3cret"), stored) << "salted";
    EXPECT_TRUE(CheckPassword(stored, "s3cret"));
    EXPECT_FALSE(CheckPassword(stored, "s3creT"));
    EXPECT_FALSE(CheckPassword(stored, ""));
    // A stored value retyped with upper-case hex digits still checks.
    std::string upper = stored;
    // Only the part after the prefix is upper-cased. The check still succeeds, so the hex digits
    // are compared without regard to case.
    for (size_t i = kPasswordHashPrefix.size(); i < upper.size(); ++i)
        upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
    EXPECT_TRUE(CheckPassword(upper, "s3cret"));
    // A stored value without the prefix is compared as clear text, so plain entries keep working.
    // A prefixed value that does not parse, or the bare prefix, fails instead of being compared as
    // text.
    EXPECT_TRUE(CheckPassword("legacy", "legacy"));
    EXPECT_FALSE(CheckPassword("legacy", "legacy2"));
    EXPECT_FALSE(CheckPassword(std::string(kPasswordHashPrefix) + "1$zz$00", "x"));
    EXPECT_FALSE(CheckPassword(std::string(kPasswordHashPrefix), ""));
}

}  // namespace
}  // namespace platform
