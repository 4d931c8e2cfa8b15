/*
 * Checks that support::GetOsDescription builds "Linux Platform os[...] ver[...] sp[...]" from an
 * os-release text and a kernel release. It runs over a table of sample systems and also on the
 * running machine against uname. Each OsCase holds the os-release text, the kernel string and the
 * exact expected line, and GetOsName is checked on ParseOsRelease's result.
 */
#include "support/os_version.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

#include "tests/fixtures/test_files.h"

#include <string>

namespace {

struct OsCase {
    const char* name;
    const char* osRelease;
    const char* kernel;
    const char* expected;
};
// Gives each parameter a printed name from CaseName, so a failing case shows its label.
void PrintTo(const OsCase& c, std::ostream* os) { *os << support_test::CaseName(c.name); }

class OsDescriptionTest : public ::testing::TestWithParam<OsCase> {};

TEST_P(OsDescriptionTest, Describes) {
    EXPECT_EQ(support::GetOsDescription(GetParam().osRelease, GetParam().kernel), GetParam().expected)
        << GetParam().name;
}

// In the debian case, ID and VERSION_ID give os[debian 12], the kernel string goes into ver, and
// PRETTY_NAME becomes sp. Without a VERSION_ID only the ID shows. Without PRETTY_NAME, or with no
// os-release at all, sp falls back to Linux.
INSTANTIATE_TEST_SUITE_P(
    Samples, OsDescriptionTest,
    ::testing::Values(
        OsCase{"debian",
               "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n"
               "VERSION=\"12 (bookworm)\"\nVERSION_CODENAME=bookworm\nID=debian\n",
               "6.1.0-18-amd64", "Linux Platform os[debian 12] ver[6.1.0-18-amd64] sp[Debian GNU/Linux 12 (bookworm)]"},
        OsCase{"ubuntu", "NAME=\"Ubuntu\"\nVERSION_ID=\"22.04\"\nID=ubuntu\nID_LIKE=debian\nPRETTY_NAME=\"Ubuntu 22.04.4 LTS\"\n",
               "5.15.0-101-generic", "Linux Platform os[ubuntu 22.04] ver[5.15.0-101-generic] sp[Ubuntu 22.04.4 LTS]"},
        OsCase{"rolling release without a version id", "NAME=\"Arch Linux\"\nPRETTY_NAME=\"Arch Linux\"\nID=arch\n",
               "6.8.1-arch1-1", "Linux Platform os[arch] ver[6.8.1-arch1-1] sp[Arch Linux]"},
        OsCase{"no os-release", "", "6.1.0", "Linux Platform os[linux] ver[6.1.0] sp[Linux]"},
        OsCase{"quotes, escapes, comments and blanks",
               "# comment\n\n  ID='my-os'\nVERSION_ID=1.0  \nPRETTY_NAME=\"My \\\"OS\\\" 1.0\"\r\nBROKEN LINE\n",
               "1.2.3", "Linux Platform os[my-os 1.0] ver[1.2.3] sp[My \"OS\" 1.0]"},
        OsCase{"last line without line end", "ID=alpine\nVERSION_ID=3.19.1", "6.6.0",
               "Linux Platform os[alpine 3.19.1] ver[6.6.0] sp[Linux]"}));

TEST(OsDescriptionTest, RunningSystem) {
    struct utsname names {};
    ASSERT_EQ(::uname(&names), 0);
    std::string text = support::GetOsDescription();
    // rfind at position 0 checks that the text starts with this prefix.
    EXPECT_EQ(text.rfind("Linux Platform os[", 0), 0u) << text;
    // The kernel release that uname reports must sit between "] ver[" and "] sp[".
    EXPECT_NE(text.find(std::string("] ver[") + names.release + "] sp["), std::string::npos) << text;
}

TEST(OsNameTest, IdAndVersion) {
    EXPECT_EQ(support::GetOsName(support::ParseOsRelease("ID=debian\nVERSION_ID=12\n")), "debian 12");
    EXPECT_EQ(support::GetOsName(support::ParseOsRelease("ID=debian\n")), "debian");
}

}  // namespace
