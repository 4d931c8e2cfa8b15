// The messaging INI file: the reader's buffer, the two spellings of one
// section, the coded passwords and the file's privacy.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "services/messaging/password_codec.h"
#include "services/messaging/settings_file.h"
#include "services/messaging/settings_keys.h"
#include "tests/fixtures/test_files.h"

namespace {

using notifex::DecodePassword;
using notifex::EncodePassword;
using notifex::SettingsFile;
using support_test::ReadFile;
using support_test::TempDir;
using support_test::WriteFile;

struct DecodeCase {
    const char* stored;
    std::string clear;
};

TEST(PasswordCodec, DecodesStoredForms) {
    const DecodeCase cases[] = {
        {"%97%98%99%0", "abc"},
        {"%97 %98%99%0", "abc"},     // blanks split like '%'
        {"%97%48%98%0", "a0b"},      // the digit 0 is code 48, not the end
        {"", ""},
        {"%0", ""},
        {"secret", ""},              // no number: code 0 ends it at once
        {"%65%x%66", "A"},           // a piece that is no number ends the text
        {"%353", "a"},               // only the low eight bits count (353 = 256 + 97)
        {"%-61%-87%0", "\xC3\xA9"},  // two-byte UTF-8 stored as negative codes
        {"%97%98", "ab"},            // no end mark: up to the last piece
        {"%%97%%98%0", "ab"},        // empty pieces are skipped
        {"%+66%0", "B"},
    };
    for (const DecodeCase& c : cases) EXPECT_EQ(DecodePassword(c.stored), c.clear) << c.stored;
    // A number too long for any integer is one character all the same.
    EXPECT_EQ(DecodePassword("%99999999999999999999999%0").size(), 1u);
}

TEST(PasswordCodec, EncodesEveryByteAndRoundTrips) {
    EXPECT_EQ(EncodePassword("abc"), "%97%98%99%0");
    EXPECT_EQ(EncodePassword(""), "%0");
    EXPECT_EQ(EncodePassword("\xC3\xA9"), "%-61%-87%0");
    std::string all;
    for (int code = 1; code < 256; ++code) all += static_cast<char>(code);
    EXPECT_EQ(DecodePassword(EncodePassword(all)), all);
}

TEST(SettingsFile, ReadsAtMost254CharactersAndCountsThem) {
    TempDir dir;
    const std::string ini = dir.File("Notifex.ini");
    WriteFile(ini, "[Site]\nName=" + std::string(300, 'n') + "\nArea=North\n");
    SettingsFile settings(ini);
    EXPECT_EQ(settings.ReadString("Site", "Name"), std::string(254, 'n'));
    EXPECT_EQ(settings.m_lastLength, 254);
    EXPECT_EQ(settings.ReadString("site", "AREA"), "North");
    EXPECT_EQ(settings.ReadString("Site", "Missing"), "");
    EXPECT_EQ(settings.m_lastLength, 0);
}

// The dialogs write [E-Mail] and read [E-MAIL]: one section in the file.
TEST(SettingsFile, BothSpellingsOfASectionAreOne) {
    TempDir dir;
    const std::string ini = dir.File("Notifex.ini");
    WriteFile(ini, "[E-MAIL]\nSubject=old\n");
    SettingsFile settings(ini);
    ASSERT_TRUE(settings.WriteString(notifex::keys::kEMail, notifex::keys::kSubject, "Tank alert"));
    EXPECT_EQ(settings.ReadString(notifex::keys::kEMailUpper, notifex::keys::kSubject), "Tank alert");
    const std::string text = ReadFile(ini);
    EXPECT_EQ(text.find("[E-Mail]"), std::string::npos) << text;
    EXPECT_EQ(text.find("Subject=old"), std::string::npos) << text;
}

TEST(SettingsFile, AFileTheServiceCreatesIsPrivate) {
    TempDir dir;
    const std::string ini = dir.File("Notifex.ini");
    SettingsFile settings(ini);
    ASSERT_TRUE(settings.WriteString("MailService", "Password", EncodePassword("pw")));
    struct stat st {};
    ASSERT_EQ(::stat(ini.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(notifex::PasswordsExposed(ini));
}

TEST(SettingsFile, AReadableFileWithACodedPasswordIsExposed) {
    TempDir dir;
    const std::string ini = dir.File("Notifex.ini");
    WriteFile(ini, "[TankProbe]\nPassword=%97%0\n");
    ::chmod(ini.c_str(), 0644);
    EXPECT_TRUE(notifex::PasswordsExposed(ini));
    WriteFile(ini, "[TankProbe]\nPassword=\n");
    EXPECT_FALSE(notifex::PasswordsExposed(ini));
}

}  // namespace
