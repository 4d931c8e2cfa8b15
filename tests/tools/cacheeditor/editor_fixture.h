#pragma once
// A program folder for the cache editor: the driver "Dealer" with its cache
// file and settings, a runtime folder of its own, and the editor's window.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/message_box.h"
#include "tests/fixtures/test_files.h"
#include "tools/cacheeditor/editor_paths.h"
#include "tools/cacheeditor/ulx_gui_dlg.h"
#include "tools/cachefile/cache_record.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace ulxgui {

// One cache line: sixteen fields, the spare one empty.
std::string CacheLine(const std::string& transNo, const std::string& status,
                      const std::string& trid, const std::string& errorText = "Job unknown");

class CacheEditorTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void WriteCache(const std::vector<std::string>& lines);
    // The cache file's lines without their line ends.
    std::vector<std::string> CacheLines() const;
    std::vector<cachefile::CacheRecord> CacheRecords() const;
    void WriteSettings(const std::string& text);
    std::string Settings() const;

    // Makes the window and sets it up; whether it stays.
    bool Open();
    QWidget* Control(int id) const;
    QLineEdit* Edit(int id) const;
    QLabel* Text(int id) const;
    QPushButton* Button(int id) const;
    QTableWidget* List() const;
    // Selects a row of the list (-1: none).
    void Select(int row);
    // Presses Administrator and answers the login dialog with the text (OK),
    // or leaves it with Esc when cancel is set.
    void Login(const std::string& typed, bool cancel = false);

    support_test::TempDir dir_;
    std::string folder_;
    EditorPaths paths_;
    platform::MessageBoxRecorder boxes_;
    std::unique_ptr<CUlxGuiDlg> dialog_;
    int destroyed_ = 0;  // calls of the window's end
};

}  // namespace ulxgui
