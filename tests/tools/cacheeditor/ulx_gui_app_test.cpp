// The UlxGui run: the command line, what it creates, and one editor per
// driver, in-process and with the program itself as a second instance.

#include "tools/cacheeditor/ulx_gui_app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <filesystem>
#include <set>

#include "platform/ui/message_box.h"
#include "tests/engine/app/engine_process.h"
#include "tests/fixtures/site_folder.h"
#include "tests/tools/cacheeditor/editor_fixture.h"
#include "tests/tools/qt_tool_test.h"
#include "tools/cacheeditor/ulx_gui_dlg.h"
#include "tools/cachefile/cache_module.h"

namespace ulxgui {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The names of the files in a folder.
std::set<std::string> FilesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

CUlxGuiDlg* RunningEditor() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* d = dynamic_cast<CUlxGuiDlg*>(w)) return d;
    }
    return nullptr;
}

class UlxGuiRunTest : public ::testing::Test {
protected:
    UlxGuiRunTest() : folder_("UlxGui") {
        tools_test::App();
        ::setenv("VANTOR_RUNDIR", folder_.File("run").c_str(), 1);
    }
    ~UlxGuiRunTest() override {
        cachefile::SetCachePath("");
        ::unsetenv("VANTOR_RUNDIR");
    }
    support_test::ScopedSiteFolder site_;  // empty unless a case writes to it
    engine_test::ProgramFolder folder_;
    platform::MessageBoxRecorder boxes_;
};

TEST_F(UlxGuiRunTest, TheCommandLineNamesTheDriverInTheProgramFolder) {
    struct Case {
        std::vector<std::string> arguments;
        const char* cache;  // the file the run creates; nullptr: refused
    } cases[] = {
        {{"Dealer.dll"}, "Dealer.$$$"},
        {{"Dealer"}, "Dealer.$$$"},
        {{"a.b.c"}, "a.$$$"},
        {{"My", "Dealer.dll"}, "My Dealer.$$$"},
        {{}, nullptr},
        {{""}, nullptr},
        {{"../x"}, nullptr},
        {{"dir/x"}, nullptr},
        {{"dir\\x.dll"}, nullptr},
        {{"/tmp/x"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        boxes_.Clear();
        const std::set<std::string> before = FilesIn(folder_.Path());
        RunUlxGui(folder_.Path(), c.arguments);
        std::set<std::string> after = FilesIn(folder_.Path());
        // An editor without records ends at once and leaves no lock file.
        EXPECT_THAT(FilesIn(folder_.File("run")),
                    testing::Not(testing::Contains(testing::EndsWith(".loc"))));
        if (!c.cache) {
            EXPECT_EQ(after, before);
            EXPECT_THAT(
                boxes_.Texts(),
                ElementsAre("The argument has to be the Ulx filename without the extention!!"));
            EXPECT_EQ(boxes_.Boxes()[0].caption, "Error");
            continue;
        }
        EXPECT_THAT(boxes_.Texts(), IsEmpty());
        EXPECT_TRUE(after.count(c.cache)) << c.cache;
        after.erase(c.cache);
        EXPECT_EQ(after, before);  // nothing else: no settings file, no lock file here
        std::filesystem::remove(folder_.File(c.cache));
    }
    EXPECT_FALSE(std::filesystem::exists("/tmp/x.$$$"));
}

TEST_F(UlxGuiRunTest, OneEditorPerDriver) {
    support_test::WriteFile(folder_.File("Dealer.$$$"),
                            CacheLine("1", "1", "202401311345000001") + "\r\n");
    support_test::WriteFile(folder_.File("Other.$$$"),
                            CacheLine("2", "1", "202401311345000002") + "\r\n");
    const std::string lock = folder_.File("run/Dealer.loc");
    bool checked = false;
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(std::filesystem::exists(lock));
        // A second editor for the same driver ends at once, silently.
        const std::string out = folder_.File("second.out");
        engine_test::ChildProcess second({folder_.File("UlxGui"), "Dealer.dll"},
                                         folder_.Environment(), out);
        EXPECT_EQ(second.WaitExit(20000), std::optional<int>(0));
        EXPECT_EQ(support_test::ReadFile(out), "");
        EXPECT_TRUE(std::filesystem::exists(lock));
        // One for another driver runs beside it.
        engine_test::ChildProcess other({folder_.File("UlxGui"), "Other"}, folder_.Environment(),
                                        folder_.File("other.out"));
        EXPECT_TRUE(engine_test::WaitFor(
            [&] { return std::filesystem::exists(folder_.File("run/Other.loc")); }, 20000));
        EXPECT_EQ(other.WaitExit(500), std::nullopt)
            << support_test::ReadFile(folder_.File("other.out"));
        checked = true;

        // The running editor ends the Part's way: the last record saved, then OK.
        CUlxGuiDlg* editor = RunningEditor();
        ASSERT_NE(editor, nullptr);
        editor->OnTrayNotify(QSystemTrayIcon::DoubleClick);
        editor->findChild<QTableWidget*>("id1001")->selectRow(0);
        editor->findChild<QPushButton*>("id5")->click();
        editor->findChild<QPushButton*>("id1")->click();
    });
    RunUlxGui(folder_.Path(), {"Dealer.dll"});
    EXPECT_TRUE(checked);
    EXPECT_FALSE(std::filesystem::exists(lock));
    EXPECT_THAT(boxes_.Texts(), IsEmpty());
}

// An installed PC keeps a site's driver in the site folder, where it writes its cache
// beside itself; a build keeps it in the program folder. Wherever the record is, the
// editor waits with it and its settings come from beside it.
TEST_F(UlxGuiRunTest, TheRecordIsShownFromWhereTheDriverLives) {
    struct Case {
        const char* name;
        std::vector<std::string> cacheIn;  // folders holding a Status "1" record each
        std::string shownTrid;             // the record the window lists
    };
    const std::string site = site_.Path();
    const std::string program = folder_.Path();
    const Case cases[] = {
        {"site folder", {site}, "202401311345000001"},
        {"program folder", {program}, "202401311345000002"},
        {"both: the site's", {site, program}, "202401311345000001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& folder : {site, program}) {
            std::filesystem::remove(folder + "/Dealer.$$$");
            std::filesystem::remove(folder + "/Dealer.ini");
        }
        for (const std::string& folder : c.cacheIn) {
            const std::string trid = folder == site ? "202401311345000001" : "202401311345000002";
            support_test::WriteFile(folder + "/Dealer.$$$", CacheLine("1", "1", trid) + "\r\n");
            // Each folder's own mask: only the site's lets the TransNo be edited.
            support_test::WriteFile(folder + "/Dealer.ini",
                                    folder == site ? "[GUI]\nMask=1\n" : "[GUI]\nMask=0\n");
        }
        std::vector<std::string> shown;
        bool transNoEditable = false;
        QTimer::singleShot(0, [&] {
            CUlxGuiDlg* editor = RunningEditor();
            ASSERT_NE(editor, nullptr);
            auto* list = editor->findChild<QTableWidget*>("id1001");
            for (int row = 0; row < list->rowCount(); ++row) shown.push_back(list->item(row, 13)->text().toStdString());
            editor->OnTrayNotify(QSystemTrayIcon::DoubleClick);
            list->selectRow(0);
            transNoEditable = editor->findChild<QWidget*>("id1901")->isEnabled();
            editor->findChild<QPushButton*>("id5")->click();  // saved: Status "0"
            editor->findChild<QPushButton*>("id1")->click();
        });
        RunUlxGui(program, {"Dealer.dll"});
        EXPECT_THAT(shown, ElementsAre(c.shownTrid));
        EXPECT_EQ(transNoEditable, c.shownTrid == "202401311345000001");
        // The save went to the file it was read from.
        const std::string from = c.shownTrid == "202401311345000001" ? site : program;
        const cachefile::CacheRecord saved =
            cachefile::ParseCacheLine(support_test::ReadLines(from + "/Dealer.$$$").at(0));
        EXPECT_EQ(saved.Status, "0");
        EXPECT_THAT(boxes_.Texts(), IsEmpty());
    }
}

}  // namespace
}  // namespace ulxgui
