// The cache editor's window, offscreen, on a temporary program folder: set-up,
// blinking and beeping, the edit mask, selection, Save and Delete, the
// administrator's login, OK and Cancel; screenshots for review.

#include "tools/cacheeditor/ulx_gui_dlg.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <regex>

#include "platform/fs/file_owner.h"
#include "platform/fs/unique_fd.h"
#include "platform/ini/ini.h"
#include "tests/fixtures/named_ids.h"
#include "tests/fixtures/thread_credentials.h"
#include "tests/support/scoped_file_size_limit.h"
#include "tests/tools/cacheeditor/editor_fixture.h"
#include "tests/tools/qt_tool_test.h"
#include "tools/cacheeditor/login_dlg.h"
#include "tools/cachefile/cache_module.h"
#include "tools/cachefile/cache_test_hooks.h"

namespace ulxgui {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr char kTrid1[] = "202401311345000001";
constexpr char kTrid2[] = "202401311345000002";
constexpr char kTrid3[] = "202401311345000003";

class UlxGuiDlgTest : public CacheEditorTest {
protected:
    // The enabled state of the mask's thirteen controls, as '1' and '0'.
    std::string Enabled() const {
        std::string pattern;
        for (int id :
             {1901, 1902, 1903, 1904, 1905, 1906, 1907, 1908, 1909, 1912, 1910, 1911, 1002})
            pattern += Control(id)->isEnabled() ? '1' : '0';
        return pattern;
    }
    std::vector<std::string> Column(int column) const {
        std::vector<std::string> out;
        for (int r = 0; r < List()->rowCount(); ++r)
            out.push_back(List()->item(r, column)->text().toStdString());
        return out;
    }
    bool Waiting() const { return dialog_->isMinimized() || !dialog_->isVisible(); }
};

TEST_F(UlxGuiDlgTest, EndsAtSetUpWhenNoRecordNeedsAttention) {
    const std::vector<std::vector<std::string>> caches = {
        {},
        {CacheLine("1", "0", kTrid1), CacheLine("2", "0", kTrid2)},
        // Only exactly "1" needs attention.
        {CacheLine("1", "1 ", kTrid1), CacheLine("2", "10", kTrid2), CacheLine("3", "", kTrid3)},
    };
    for (const auto& lines : caches) {
        WriteCache(lines);
        EXPECT_FALSE(Open());
        EXPECT_TRUE(dialog_->Destroyed());
        EXPECT_EQ(destroyed_, 1);
        EXPECT_FALSE(dialog_->isVisible());
        EXPECT_EQ(CacheLines(), lines);  // nothing written
    }
    // No cache file at all: the first read creates it empty.
    std::filesystem::remove(paths_.cachePath);
    EXPECT_FALSE(Open());
    EXPECT_TRUE(std::filesystem::exists(paths_.cachePath));
    EXPECT_EQ(std::filesystem::file_size(paths_.cachePath), 0u);
    EXPECT_THAT(boxes_.Texts(), IsEmpty());
}

TEST_F(UlxGuiDlgTest, ACacheWithNoReadableRecordIsNamedInABoxAndLeftAsItIs) {
    const std::string garbage[] = {
        std::string("\x7f" "ELF\x02\x01\x01\0\0\0\xff\xfe", 13),
        "this is no cache\r\nnor is this\r\n",
        "\r\n\r\n",
    };
    for (const std::string& content : garbage) {
        support_test::WriteFile(paths_.cachePath, content);
        boxes_.Clear();
        EXPECT_FALSE(Open());
        EXPECT_TRUE(dialog_->Destroyed());
        ASSERT_EQ(boxes_.Count(), 1u);
        EXPECT_EQ(boxes_.Boxes()[0].text, "The cache file [" + paths_.cachePath +
                                              "] holds no record that can be read. The file is "
                                              "left as it is.");
        EXPECT_EQ(boxes_.Boxes()[0].caption, "Error");
        EXPECT_EQ(support_test::ReadFile(paths_.cachePath), content);
    }
    // A readable record among the garbage: nothing needs attention, nothing to say.
    WriteCache({"garbage", CacheLine("1", "0", kTrid1)});
    boxes_.Clear();
    EXPECT_FALSE(Open());
    EXPECT_THAT(boxes_.Texts(), IsEmpty());
}

// The cache of a driver is the group's: made by one desktop user with umask 0022, added to
// by the engine's user, it is listed by the editor of another user of the group. A cache an
// earlier version left closed to that user is named in a box, owner, group and mode by name.
TEST_F(UlxGuiDlgTest, ListsACacheOfTheGroupAndNamesOneClosedToTheUser) {
    const auto found = support_test::NamedIds::Find();
    if (!found) GTEST_SKIP() << "needs root and the base system's users and groups";
    const support_test::NamedIds ids = *found;
    using support_test::ThreadCredentials;
    for (const std::string& folder : {folder_, dir_.File("run")}) {
        ASSERT_EQ(::chown(folder.c_str(), 0, ids.systemGroup), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 02770), 0);
    }
    const std::vector<gid_t> desktopGroups = {ids.sessionGroup, ids.systemGroup};
    const auto add = [](const char* transNo) {
        return cachefile::CacheAddTransaction(transNo, "W100-1", "240131", "134500", "U7",
                                              "Ann Smith", "2", "3", "Engine oil", "EO-5W30",
                                              "12.5", "13", "1", "", "Dealer refused");
    };
    const mode_t umask = ::umask(0022);
    {
        const auto desktop =
            ThreadCredentials::As(ids.desktopUser, ids.sessionGroup, desktopGroups);
        EXPECT_EQ(add("1"), 1);
    }
    {
        const auto engine =
            ThreadCredentials::As(ids.engineUser, ids.systemGroup, {ids.systemGroup});
        EXPECT_EQ(add("3"), 1);
    }
    ::umask(umask);
    {
        const auto other = ThreadCredentials::As(ids.otherUser, ids.sessionGroup, desktopGroups);
        ASSERT_TRUE(Open());
    }
    EXPECT_THAT(Column(0), ElementsAre("1", "3"));
    EXPECT_THAT(boxes_.Texts(), IsEmpty());

    ASSERT_EQ(::chmod(paths_.cachePath.c_str(), 0644), 0);
    const std::string before = support_test::ReadFile(paths_.cachePath);
    {
        const auto other = ThreadCredentials::As(ids.otherUser, ids.sessionGroup, desktopGroups);
        EXPECT_FALSE(Open());
    }
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Error");
    EXPECT_EQ(boxes_.Boxes()[0].text,
              "The cache file cannot be opened: File[" + paths_.cachePath + "] owner[" +
                  platform::UserName(ids.desktopUser) + "] group[" +
                  platform::GroupName(ids.systemGroup) + "] mode[-rw-r--r--] user[" +
                  platform::UserName(ids.otherUser) + "] -> Permission denied -> make it group " +
                  platform::GroupName(ids.systemGroup) + ", mode 0660. The file is left as it is.");
    EXPECT_EQ(support_test::ReadFile(paths_.cachePath), before);
}

TEST_F(UlxGuiDlgTest, ListsTheRecordsThatNeedAttentionAndWaits) {
    WriteCache({CacheLine("1", "1", kTrid1, "No such job, closed"), CacheLine("2", "0", kTrid2),
                CacheLine("3", "1", kTrid3)});
    ASSERT_TRUE(Open());
    EXPECT_EQ(dialog_->windowTitle().toStdString(),
              "Ulx 1.xx Transaction cache manager for -> [Dealer] integration.");
    ASSERT_EQ(List()->columnCount(), 15);
    std::vector<std::string> headings;
    for (int c = 0; c < 15; ++c)
        headings.push_back(List()->horizontalHeaderItem(c)->text().toStdString());
    EXPECT_THAT(headings, ElementsAre("TransNo", "JobNo", "Date", "Time", "UserID", "UserName",
                                      "ReelNo", "TankNo", "FluidName", "FluidPartNo", "DVolume",
                                      "RVolume", "Status", "Trid", "ErrorText"));
    EXPECT_THAT(Column(0), ElementsAre("1", "3"));
    EXPECT_THAT(Column(13), ElementsAre(kTrid1, kTrid3));
    EXPECT_THAT(Column(14), ElementsAre("No such job, closed", "Job unknown"));
    // Waiting: no notification area offscreen, so minimised; nothing selected.
    EXPECT_FALSE(dialog_->HasTray());
    EXPECT_TRUE(Waiting());
    EXPECT_TRUE(dialog_->BlinkTimer().isActive());
    EXPECT_FALSE(Button(5)->isEnabled());
    EXPECT_FALSE(Button(3)->isEnabled());
    EXPECT_FALSE(dialog_->isModal());

    dialog_->OnTrayNotify(QSystemTrayIcon::Trigger);  // a single click does nothing
    EXPECT_TRUE(Waiting());
    dialog_->OnTrayNotify(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_FALSE(dialog_->isMinimized());
}

TEST_F(UlxGuiDlgTest, BlinksAtTheIntervalAndBeepsOncePerCycle) {
    WriteCache({CacheLine("1", "1", kTrid1)});
    struct Case {
        const char* settings;
        int stepMs;
        std::vector<unsigned> beeps;  // over two blink cycles
    } cases[] = {
        {"", 500, {0xFFFFFFFF, 0xFFFFFFFF}},
        {"[GUI]\nBeepInterval=0\nBeepType=7\n", 100, {0xFFFFFFFF, 0xFFFFFFFF}},
        {"[GUI]\nBeepInterval=1\nBeepType=1\n", 100, {0x40, 0x40}},
        {"[GUI]\nBeepInterval=200\nBeepType=2\n", 20000, {0x30, 0x30}},
        {"[GUI]\nBeepInterval=500\nBeepType=3\n", 20000, {0x10, 0x10}},
        {"[GUI]\nBeepInterval=-1\nBeepType=4\n", 20000, {0x20, 0x20}},
        {"[GUI]\nBeepType=5\n", 500, {0x0, 0x0}},
        {"[GUI]\nBeepType=0\nBeepOnAttentionNeeded=0\n", 500, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        WriteSettings(c.settings);
        ASSERT_TRUE(Open());
        EXPECT_EQ(dialog_->BlinkTimer().interval(), c.stepMs);
        boxes_.Clear();
        std::vector<int> icons;
        for (int step = 0; step < 4; ++step) {
            dialog_->OnTimer();
            icons.push_back(dialog_->CurrentTrayIcon());
        }
        EXPECT_THAT(icons, ElementsAre(1921, 1920, 1921, 1920));
        EXPECT_EQ(boxes_.Beeps(), c.beeps);
    }
}

TEST_F(UlxGuiDlgTest, TheMaskEnablesTheEditsItCovers) {
    WriteCache({CacheLine("1", "1", kTrid1)});
    struct Case {
        const char* settings;
        const char* enabled;  // 1901 .. 1911 in field order, then the Status text
    } cases[] = {
        // Eleven zeros: Req Volume and Status keep the state they had.
        {"", "0000000000011"},
        {"[GUI]\nMask=1\n", "1111111111111"},
        {"[GUI]\nMask=0101\n", "0101111111111"},
        // Twenty characters: the first thirteen count.
        {"[GUI]\nMask=10101010101000000000\n", "1010101010100"},
        {"[GUI]\nMask=xx1\n", "0011111111111"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        WriteSettings(c.settings);
        ASSERT_TRUE(Open());
        EXPECT_EQ(Enabled(), c.enabled);
    }
    // The administrator's twelve ones leave the Status text as it is, and Delete goes on.
    WriteSettings("[GUI]\nMask=0000000000000\n");
    ASSERT_TRUE(Open());
    EXPECT_EQ(Enabled(), "0000000000000");
    Login("kelpfarm");
    EXPECT_EQ(Enabled(), "1111111111110");
    EXPECT_TRUE(Button(3)->isEnabled());
    Button(2)->click();  // Cancel: the settings' mask again
    EXPECT_EQ(Enabled(), "0000000000000");
    EXPECT_FALSE(Button(3)->isEnabled());
}

TEST_F(UlxGuiDlgTest, ASelectedRowFillsTheFieldsAndEnablesSave) {
    WriteCache({CacheLine("1", "1", kTrid1), CacheLine("2", "1", kTrid2, "<b>Job</b>, unknown")});
    ASSERT_TRUE(Open());
    Select(1);
    EXPECT_TRUE(Button(5)->isEnabled());
    const std::vector<std::pair<int, std::string>> expected = {
        {1901, "2"},          {1902, "W100-1"},    {1903, "240131"}, {1904, "134500"},
        {1905, "U7"},         {1906, "Ann Smith"}, {1907, "2"},      {1908, "3"},
        {1909, "Engine oil"}, {1912, "EO-5W30"},   {1910, "12.5"},   {1911, "13"}};
    for (const auto& [id, text] : expected) EXPECT_EQ(Edit(id)->text().toStdString(), text) << id;
    EXPECT_EQ(Text(1002)->text().toStdString(), "1");
    EXPECT_EQ(Text(1000)->text().toStdString(), kTrid2);
    EXPECT_EQ(Text(1004)->text().toStdString(), "<b>Job</b>, unknown");
    EXPECT_EQ(Text(1004)->textFormat(), Qt::PlainText);  // shown as it is, never as markup

    Select(-1);
    EXPECT_FALSE(Button(5)->isEnabled());
    EXPECT_EQ(Edit(1901)->text(), "");
    EXPECT_EQ(Text(1000)->text(), "");
}

TEST_F(UlxGuiDlgTest, SaveMovesTheCorrectedRecordToTheEnd) {
    WriteCache(
        {CacheLine("1", "1", kTrid1), CacheLine("2", "0", kTrid2), CacheLine("3", "1", kTrid3)});
    ASSERT_TRUE(Open());
    Select(0);
    Edit(1902)->setText("W200-7");
    Button(5)->click();

    const std::vector<std::string> lines = CacheLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], CacheLine("2", "0", kTrid2));
    EXPECT_EQ(lines[1], CacheLine("3", "1", kTrid3));
    const cachefile::CacheRecord saved = cachefile::ParseCacheLine(lines[2]);
    EXPECT_EQ(saved.TransNo, "1");
    EXPECT_EQ(saved.JobNo, "W200-7");
    EXPECT_EQ(saved.Status, "0");
    EXPECT_TRUE(std::regex_match(saved.Trid, std::regex("[0-9]{18}"))) << saved.Trid;
    EXPECT_NE(saved.Trid, kTrid1);
    EXPECT_TRUE(lines[2].ends_with("," + saved.Trid + ",,Changed from ULXGUI")) << lines[2];
    // Refilled: only the other record needs attention; nothing is selected.
    EXPECT_THAT(Column(0), ElementsAre("3"));
    EXPECT_FALSE(Button(5)->isEnabled());
    EXPECT_THAT(boxes_.Texts(), IsEmpty());
    // Blinking goes on, also once the last record is saved.
    Select(0);
    Button(5)->click();
    EXPECT_EQ(List()->rowCount(), 0);
    EXPECT_TRUE(dialog_->BlinkTimer().isActive());
    EXPECT_EQ(destroyed_, 0);
}

TEST_F(UlxGuiDlgTest, SaveRefusesCommasAndKeepsTheRecordWhenTheAppendFails) {
    const std::vector<std::string> lines = {CacheLine("1", "1", kTrid1)};
    WriteCache(lines);
    ASSERT_TRUE(Open());
    Select(0);
    Edit(1906)->setText("Smith, Ann");
    Button(5)->click();
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "Non of the fields can contain [,]");
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Error");
    EXPECT_EQ(CacheLines(), lines);

    // Another program holds the cache file: the append gives up, nothing is deleted.
    boxes_.Clear();
    Edit(1906)->setText("Ann Smith-Jones");
    {
        platform::UniqueFd holder(::open(paths_.cachePath.c_str(), O_RDWR | O_CLOEXEC));
        ASSERT_EQ(::flock(holder.Get(), LOCK_EX), 0);
        Button(5)->click();
    }
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Error");
    EXPECT_NE(boxes_.Boxes()[0].text.find("could not be saved"), std::string::npos);
    EXPECT_EQ(CacheLines(), lines);
    // The file may not grow (a full disk) from the start of the line or from its middle, or
    // the line does not reach the disk: the append fails after the open, while deleting, which
    // only shrinks the file, would still work. Nothing may be lost, and no part of the line
    // may stay for the next list to read as a record.
    const std::string before = support_test::ReadFile(paths_.cachePath);
    const struct {
        const char* what;
        std::optional<size_t> bytesOfTheLine;  // what the size limit lets through; none: no sync
    } failures[] = {
        {"the write fails at the start of the line", 0},
        {"the write fails in the middle of the line", 20},
        {"the sync fails", std::nullopt},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.what);
        boxes_.Clear();
        {
            std::optional<support_test::ScopedFileSizeLimit> diskFull;
            if (f.bytesOfTheLine) diskFull.emplace(before.size() + *f.bytesOfTheLine);
            cachefile::test_hooks::SetSyncFails(!f.bytesOfTheLine);
            Button(5)->click();
            cachefile::test_hooks::SetSyncFails(false);
        }
        ASSERT_EQ(boxes_.Count(), 1u);
        EXPECT_EQ(boxes_.Boxes()[0].text, "The record could not be saved: the cache file [" +
                                              paths_.cachePath +
                                              "] could not be written. The record is kept as it "
                                              "was.");
        EXPECT_EQ(support_test::ReadFile(paths_.cachePath), before);
        EXPECT_THAT(Column(13), ElementsAre(kTrid1));
    }
    // What was typed stays, so a second Save can write it.
    EXPECT_EQ(Edit(1906)->text(), "Ann Smith-Jones");
    boxes_.Clear();
    Button(5)->click();
    EXPECT_THAT(boxes_.Texts(), IsEmpty());
    ASSERT_EQ(CacheRecords().size(), 1u);
    EXPECT_EQ(CacheRecords()[0].UserName, "Ann Smith-Jones");
}

// The cache file cannot be rewritten (no file can be made beside it: a full file system):
// Delete and the delete that ends a Save say so, and the record stays, listed as before.
TEST_F(UlxGuiDlgTest, ADeleteThatCannotRewriteTheCacheFileIsToldAndKeepsTheRecord) {
    const std::vector<std::string> lines = {CacheLine("1", "1", kTrid1),
                                            CacheLine("2", "1", kTrid2)};
    WriteCache(lines);
    ASSERT_TRUE(Open());
    Login("kelpfarm");
    const std::string cannotWrite =
        "the cache file [" + paths_.cachePath + "] could not be written.";
    Select(1);
    cachefile::test_hooks::SetTempFileError(ENOSPC);
    Button(3)->click();
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Error");
    EXPECT_EQ(boxes_.Boxes()[0].text,
              "The record could not be deleted: " + cannotWrite + " The record is kept as it was.");
    EXPECT_EQ(CacheLines(), lines);
    EXPECT_THAT(Column(0), ElementsAre("1", "2"));

    // Save appends the corrected record; the old one cannot go.
    boxes_.Clear();
    Select(0);
    Edit(1906)->setText("Ann Smith-Jones");
    Button(5)->click();
    cachefile::test_hooks::SetTempFileError(0);
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text,
              "The corrected record was saved, but the old record could not be deleted: " +
                  cannotWrite + " The old record is still listed.");
    const auto records = CacheRecords();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(CacheLines()[0], lines[0]);
    EXPECT_EQ(CacheLines()[1], lines[1]);
    EXPECT_EQ(records[2].UserName, "Ann Smith-Jones");
    EXPECT_EQ(records[2].Status, "0");
    EXPECT_THAT(Column(0), ElementsAre("1", "2"));

    // Once the file can be written again, Delete removes the old record without a word.
    boxes_.Clear();
    Select(0);
    Button(3)->click();
    EXPECT_THAT(boxes_.Texts(), IsEmpty());
    EXPECT_THAT(Column(0), ElementsAre("2"));
}

TEST_F(UlxGuiDlgTest, TheAdministratorsPasswordIgnoresCaseAndIsStoredHashed) {
    WriteCache({CacheLine("1", "1", kTrid1)});
    const std::string hash = platform::HashPassword("secret");
    struct Case {
        std::string settings;
        std::string typed;
        bool cancel;
        bool granted;
    } cases[] = {
        {"", "KELPFARM", false, true},  // no key: the built-in default
        {"", "Kelpfarm2", false, false},
        {"", "", true, false},
        {"[GUI]\nPassword=" + hash + "\n", "SeCrEt", false, true},
        {"[GUI]\nPassword=" + hash + "\n", "secret ", false, false},
        {"[GUI]\nPassword=Secret\n", "sECRET", false, true},
        {"[GUI]\nPassword=Secret\n", "", true, false},
        // Clear values count up to 31 characters.
        {"[GUI]\nPassword=abcdefghijklmnopqrstuvwxyz0123456789\n",
         "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", false, true},
        {"[GUI]\nPassword=abcdefghijklmnopqrstuvwxyz0123456789\n",
         "abcdefghijklmnopqrstuvwxyz0123456789", false, false},
        // An empty value grants every attempt, Esc too.
        {"[GUI]\nPassword=\n", "", true, true},
        {"[GUI]\nPassword=\n", "anything", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings + " / " + c.typed);
        WriteSettings(c.settings);
        ASSERT_TRUE(Open());
        Login(c.typed, c.cancel);
        EXPECT_EQ(Button(3)->isEnabled(), c.granted);
        EXPECT_EQ(Edit(1901)->isEnabled(), c.granted);
        const std::string stored =
            platform::Ini::GetString("GUI", "Password", "(none)", paths_.iniPath, 1024);
        if (c.granted && c.settings.find("Password=Secret") != std::string::npos) {
            // The clear value is replaced by its hash at the first login, which then still opens.
            EXPECT_TRUE(platform::IsPasswordHash(stored)) << stored;
            EXPECT_TRUE(platform::CheckPassword(stored, "secret"));
            Button(1)->click();
            Login("SECRET");
            EXPECT_TRUE(Button(3)->isEnabled());
        } else if (c.settings.empty()) {
            EXPECT_EQ(stored, "(none)");  // the default is not written
        }
        EXPECT_THAT(boxes_.Texts(), IsEmpty());
    }
}

TEST_F(UlxGuiDlgTest, TheLoginDialogHidesAndFocusesItsEdit) {
    CLoginDlg login;
    EXPECT_EQ(login.windowTitle(), "Login...");
    EXPECT_EQ(login.Edit()->objectName(), "id207");
    EXPECT_EQ(login.Edit()->echoMode(), QLineEdit::Password);
    login.show();
    tools_test::ProcessEventsUntil([&] { return login.Edit()->hasFocus(); }, 1000);
    EXPECT_TRUE(login.Edit()->hasFocus());
    login.Edit()->setText("typed");
    EXPECT_TRUE(tools_test::SaveScreenshot(login, "ulxgui_login_dialog"));
    login.reject();
    EXPECT_EQ(login.Password(), "");
}

TEST_F(UlxGuiDlgTest, DeleteRemovesTheShownRecordOnly) {
    WriteCache({CacheLine("1", "1", kTrid1), CacheLine("2", "1", kTrid2)});
    ASSERT_TRUE(Open());
    Login("kelpfarm");
    // No row shown: nothing is deleted.
    Button(3)->click();
    EXPECT_EQ(CacheLines().size(), 2u);
    Select(1);
    Button(3)->click();
    EXPECT_EQ(CacheLines(), std::vector<std::string>{CacheLine("1", "1", kTrid1)});
    EXPECT_THAT(Column(0), ElementsAre("1"));
    EXPECT_THAT(boxes_.Texts(), IsEmpty());
}

TEST_F(UlxGuiDlgTest, OkAndCancelWaitUntilTheListIsEmpty) {
    WriteCache({CacheLine("1", "1", kTrid1)});
    ASSERT_TRUE(Open());
    using Action = std::function<void()>;
    const std::pair<const char*, Action> leaves[] = {
        {"OK", [&] { Button(1)->click(); }},
        {"Cancel", [&] { Button(2)->click(); }},
        {"Esc", [&] { tools_test::PressKey(*Edit(1911), Qt::Key_Escape); }},
        {"close box", [&] { dialog_->close(); }},
    };
    for (const auto& [name, leave] : leaves) {
        SCOPED_TRACE(name);
        dialog_->OnTrayNotify(QSystemTrayIcon::DoubleClick);
        Login("kelpfarm");
        ASSERT_TRUE(Button(3)->isEnabled());
        leave();
        EXPECT_TRUE(Waiting());
        EXPECT_FALSE(Button(3)->isEnabled());
        EXPECT_EQ(Enabled(), "0000000000011");
        EXPECT_EQ(destroyed_, 0);
    }
    // With the last record saved, Cancel still waits; OK ends the program.
    dialog_->OnTrayNotify(QSystemTrayIcon::DoubleClick);
    Select(0);
    Button(5)->click();
    Button(2)->click();
    EXPECT_EQ(destroyed_, 0);
    dialog_->OnTrayNotify(QSystemTrayIcon::DoubleClick);
    Button(1)->click();
    EXPECT_EQ(destroyed_, 1);
    EXPECT_TRUE(dialog_->Destroyed());
    EXPECT_FALSE(dialog_->BlinkTimer().isActive());
}

TEST_F(UlxGuiDlgTest, Screenshot) {
    WriteCache({CacheLine("10417", "1", kTrid1, "Work order W100-1 is closed"),
                CacheLine("10418", "1", kTrid2, "Dealer system did not answer"),
                CacheLine("10420", "1", kTrid3, "Job unknown")});
    ASSERT_TRUE(Open());
    dialog_->OnTrayNotify(QSystemTrayIcon::DoubleClick);
    dialog_->resize(760, 560);
    Select(1);
    EXPECT_TRUE(tools_test::SaveScreenshot(*dialog_, "ulxgui_main_window"));
}

}  // namespace
}  // namespace ulxgui
