/*
 * Gives each cache editor test a temporary program folder with its own runtime folder and points
 * the cache module at its cache file. Helpers write and read the cache and settings files, and
 * reach the window's controls by their numeric ids. Open builds a fresh window each time and
 * counts its end calls. Login answers the modal login dialog from a queued callback, since
 * Administrator's click does not return until that dialog closes.
 */
#include "tests/tools/cacheeditor/editor_fixture.h"

#include <sys/stat.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <cstdlib>

#include "tests/tools/qt_tool_test.h"
#include "tools/cacheeditor/login_dlg.h"
#include "tools/cachefile/cache_module.h"
#include "tools/cachefile/cache_test_hooks.h"

namespace ulxgui {

std::string CacheLine(const std::string& transNo, const std::string& status,
                      const std::string& trid, const std::string& errorText) {
    // Sixteen comma-separated fields: Status is the 13th, Trid the 14th, the 15th is empty and the
    // error text is last, e.g. ("1","1","T","x") ends in ",13,1,T,,x".
    return transNo + ",W100-1,240131,134500,U7,Ann Smith,2,3,Engine oil,EO-5W30,12.5,13," + status +
           "," + trid + ",," + errorText;
}

void CacheEditorTest::SetUp() {
    tools_test::App();
    folder_ = dir_.Path();
    ::mkdir(dir_.File("run").c_str(), 0700);
    ::setenv("VANTOR_RUNDIR", dir_.File("run").c_str(), 1);
    paths_ = MakeEditorPaths(folder_, "Dealer");
    cachefile::SetCachePath(paths_.cachePath);
}

void CacheEditorTest::TearDown() {
    dialog_.reset();
    cachefile::test_hooks::SetSyncFails(false);
    cachefile::test_hooks::SetTempFileError(0);
    cachefile::SetCachePath("");
    ::unsetenv("VANTOR_RUNDIR");
}

void CacheEditorTest::WriteCache(const std::vector<std::string>& lines) {
    std::string text;
    // Cache lines end in "\r\n"; CacheLines strips the '\r' again.
    for (const std::string& l : lines) text += l + "\r\n";
    support_test::WriteFile(paths_.cachePath, text);
}

std::vector<std::string> CacheEditorTest::CacheLines() const {
    std::vector<std::string> lines = support_test::ReadLines(paths_.cachePath);
    for (std::string& l : lines) {
        // getline splits on '\n' only, so each "\r\n" line keeps its '\r' until here.
        if (!l.empty() && l.back() == '\r') l.pop_back();
    }
    return lines;
}

std::vector<cachefile::CacheRecord> CacheEditorTest::CacheRecords() const {
    std::vector<cachefile::CacheRecord> records;
    for (const std::string& l : CacheLines()) records.push_back(cachefile::ParseCacheLine(l));
    return records;
}

void CacheEditorTest::WriteSettings(const std::string& text) {
    support_test::WriteFile(paths_.iniPath, text);
}

std::string CacheEditorTest::Settings() const {
    return support_test::ReadFile(paths_.iniPath);
}

bool CacheEditorTest::Open() {
    // The old window is destroyed before the counter is zeroed, so an end call it makes while
    // going is not counted for the new one.
    dialog_.reset();
    destroyed_ = 0;
    dialog_ = std::make_unique<CUlxGuiDlg>(paths_);
    dialog_->SetOnDestroy([this] { ++destroyed_; });
    return dialog_->OnInitDialog();
}

QWidget* CacheEditorTest::Control(int id) const {
    // Controls are named "id" plus their number, e.g. 1001 becomes "id1001"; a missing one fails
    // the test and comes back null.
    QWidget* w = dialog_->findChild<QWidget*>(QStringLiteral("id%1").arg(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
}

QLineEdit* CacheEditorTest::Edit(int id) const {
    return qobject_cast<QLineEdit*>(Control(id));
}

QLabel* CacheEditorTest::Text(int id) const {
    return qobject_cast<QLabel*>(Control(id));
}

QPushButton* CacheEditorTest::Button(int id) const {
    return qobject_cast<QPushButton*>(Control(id));
}

QTableWidget* CacheEditorTest::List() const {
    return qobject_cast<QTableWidget*>(Control(1001));
}

void CacheEditorTest::Select(int row) {
    if (row < 0) {
        List()->clearSelection();
    } else {
        List()->selectRow(row);
    }
}

void CacheEditorTest::Login(const std::string& typed, bool cancel) {
    bool answered = false;
    // The zero-delay callback runs inside the login dialog's event loop. If no dialog is active,
    // the ASSERT only leaves the callback, and answered stays false.
    QTimer::singleShot(0, [&] {
        auto* login = dynamic_cast<CLoginDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(login, nullptr);
        answered = true;
        login->Edit()->setText(QString::fromStdString(typed));
        if (cancel) {
            tools_test::PressKey(*login->Edit(), Qt::Key_Escape);
        } else {
            login->findChild<QPushButton*>("id1")->click();
        }
    });
    Button(4)->click();
    EXPECT_TRUE(answered);
}

}  // namespace ulxgui
