#pragma once
// The manager's test fixture: a temporary program folder laid out as an installation
// ("Vantoris.ini", "brand.so", "lang.lan", "Company.ico" and the sub-folder "manager"
// the program runs from), a context for it, the process's application object, and
// helpers for modal dialogs and screenshots. Every window test of the manager uses it.
//
//   manager_test::CManagerFixture folder;             // brand.so, lang.lan, no INI file
//   folder.SetIni("DBManager", "Password", "x");
//   manager::CManagerContext context = folder.Context(manager::kAccessManage);

#include <QWidget>
#include <functional>
#include <set>
#include <string>

class QScrollArea;

#include "manager/shell/manager_context.h"
#include "tests/fixtures/test_files.h"

namespace manager_test {

// Ids the second language file (UseSecondLanguageFile) changes.
inline constexpr int16_t kNullCellId = 30001;  // a row whose English text is NULL
inline constexpr int16_t kMissingId = 1102;    // no row at all
inline constexpr const char* kSecondLanguage = "Svenska";

struct FixtureOptions {
    bool brand = true;     // "brand.so" (the program folder's own)
    bool language = true;  // "lang.lan" (the one the build made)
    bool icon = true;      // "Company.ico"
    bool pictures = true;  // "Background.bmp", "Background.svg", "Aboutlogo.bmp" beside the program
};

class CManagerFixture {
public:
    CManagerFixture() : CManagerFixture(FixtureOptions{}) {}
    explicit CManagerFixture(FixtureOptions options);

    const std::string& ProgramFolder() const { return dir_.Path(); }
    std::string StartFolder() const { return dir_.File("manager"); }
    std::string File(const std::string& name) const { return dir_.File(name); }
    std::string Ini() const { return File("Vantoris.ini"); }
    void SetIni(const std::string& section, const std::string& key, const std::string& value) const;

    // A context for the folder, as the start-up would make it with an empty INI file.
    manager::CManagerContext Context(int16_t accessLevel = manager::kAccessManage) const;

    // Replaces lang.lan by a copy with a second language column (Svenska: texts for
    // 1104 and 1105 only), a NULL English cell (kNullCellId) and no row kMissingId.
    void UseSecondLanguageFile() const;
    void RemoveFile(const std::string& relative) const;

private:
    support_test::TempDir dir_;
};

// The process's QApplication (made on first use, gone before Qt's statics) with the
// user's settings redirected to a private folder.
void EnsureApplication();
// Runs the event loop for a while.
void ProcessEvents(int ms = 20);
// Runs `action` on the modal dialog that the next call of exec() opens (polled from the
// event loop); the action must close it.
void OnNextModal(std::function<void(QWidget&)> action);
// Grabs the widget to "<build>/tests/screenshots/manager/<name>.png".
bool SaveScreenshot(QWidget& widget, const std::string& name);
// What a user sees of a window at its present size: it lies within its screen's available
// area; each of its boxes named in `fixedForm` (a combo box by its own name) shows its
// value of fixed form whole, and every box shows its value from the first character.
void ExpectValuesWhole(QWidget& window, const std::set<std::string>& fixedForm);
// What the window's screen leaves for the scroll area's content: its available area less
// the window's frame, the window's other parts, the area's frame, and a scroll bar one way
// where the content's least size does not fit the other way.
QSize ScreenRoomOf(const QScrollArea& scroll);
// Runs the event loop until the window's size stops changing (it has taken the size its
// content asks for after a change such as Edit).
void WaitUntilSettled(QWidget& window);
// The folder the manager's settings are written to in the tests.
std::string SettingsFolder();

}  // namespace manager_test
