// The main window offscreen: the edit-mode menu, splitter and item list with
// its in-place editing, the run-mode window alone, the Module Selector's
// window, and the questions about unsaved changes.

#include "monitor/main_frame.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QDockWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QTest>
#include <QTreeWidget>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "monitor/go_ocx.h"
#include "monitor/module_selector_bar.h"
#include "monitor/monitor_app.h"
#include "monitor/prop_view.h"
#include "monitor/vistra2_doc.h"
#include "monitor/vistra2_view.h"
#include "platform/ui/message_box.h"
#include "tests/controls/framework/framework_test_support.h"
#include "tests/fixtures/test_files.h"
#include "tests/fixtures/thread_credentials.h"
#include "tests/monitor/monitor_test_support.h"
#include "tests/monitor/worked_layout.h"
#include "tests/platform/com/temp_rundir.h"
#include "tests/support/qt_dialogs.h"
#include "tests/support/qt_events.h"
#include "tests/support/qt_test_application.h"

namespace {

using monitor::CGoOcx;
using monitor::CMainFrame;
using monitor::CPropView;
using Strings = std::vector<std::string>;

// Class id shared by the items Add builds and the map in the environment that SetUp writes; the
// items and the map must name the same one.
constexpr char kClsid[] = "{7E57C7A1-1D2B-4C3D-9E4F-A5B6C7D8E9F0}";

// Each test builds its own app, document and frame in temporary folders, so no test sees another's
// layout, settings or recent files.
class MainFrameTest : public ::testing::Test {
protected:
    // The Qt settings are pointed at a temporary folder, so that what the frame stores, such as
    // the recent file list, stays out of the user's own settings.
    void SetUp() override {
        support_test::EnsureQtApplication();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(settings_.Path()));
        ::setenv("VANTOR_TESTCTL_TYPES", "QA410", 1);
        ::setenv("VANTOR_TESTCTL_MAP2", (std::string(kClsid) + ",1,Tank1").c_str(), 1);
    }
    // The frame is built from the document, so the frame is destroyed before the document; the
    // environment is cleared so later tests start without these types.
    void TearDown() override {
        frame_.reset();
        doc_.reset();
        ::unsetenv("VANTOR_TESTCTL_TYPES");
        ::unsetenv("VANTOR_TESTCTL_MAP2");
    }
    // Replaces any earlier frame and document, frame first, before making a new app. OnNewDocument
    // runs only once the frame exists, so every test starts on an empty untitled layout with its
    // views attached.
    void Start(bool edit, bool pnp = false, std::vector<monitor::LayoutRecord> records = {}) {
        frame_.reset();
        doc_.reset();
        app_ = monitor_test::MakeMonitor(folder_, edit, pnp, std::move(records));
        doc_ = std::make_unique<monitor::CVistra2Doc>(*app_);
        frame_ = std::make_unique<CMainFrame>(*app_, *doc_);
        doc_->OnNewDocument();
    }
    // The document owns the new item and the raw pointer stays valid while it does. HINT_ADD_ITEM
    // tells the views, including the item list, that the item is there; without it the list would
    // not get a row.
    CGoOcx* Add(int x, int y, const std::string& server = "") {
        CGoOcx* item = doc_->AppendItem(
            std::make_unique<CGoOcx>("QA410", "Tank1", kClsid, x, y, 0x2000, 1, server));
        doc_->UpdateAllViews(nullptr, monitor::HINT_ADD_ITEM, item);
        return item;
    }
    // Opens the editor on a cell, types the text and ends the edit with a key.
    void Edit(int row, int column, const QString& text, int endKey = Qt::Key_Return) {
        // Edit only works in edit mode, where PropView is not null.
        CPropView& list = *frame_->PropView();
        ASSERT_TRUE(list.EditSubItem(row, column));
        auto* editor = list.findChild<QLineEdit*>("listEditor");
        ASSERT_TRUE(editor);
        editor->setText(text);
        QTest::keyClick(editor, static_cast<Qt::Key>(endKey));
        // Lets the key's handling finish, so the value is stored and the editor closes before the
        // checks.
        support_test::ProcessQtEvents(20);
        // The editor goes with the deferred deletions, so that the next edit finds its own.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(list.IsEditing());
    }
    // Text of one cell in the item list; the row must exist.
    std::string Cell(int row, int column) const {
        return frame_->PropView()->topLevelItem(row)->text(column).toStdString();
    }

    // Held for the whole test, because the app makes the program folder current.
    monitor_test::CKeepCurrentFolder keep_;
    testing_support::TempRunDir runDir_;
    support_test::TempDir settings_;
    // The program folder the app runs from; the library whose calls are counted lives in it.
    monitor_test::CMonitorFolder folder_;
    std::unique_ptr<monitor::MonitorApp> app_;
    std::unique_ptr<monitor::CVistra2Doc> doc_;
    std::unique_ptr<CMainFrame> frame_;
};

// Edit mode puts the item list at index 0 of the splitter and the layout view at index 1.
TEST_F(MainFrameTest, EditModeHasTheMenuAndTheItemListBesideTheView) {
    Start(true);
    ASSERT_TRUE(frame_->PropView());
    auto* splitter = frame_->findChild<QSplitter*>("splitter");
    ASSERT_TRUE(splitter);
    EXPECT_EQ(splitter->widget(0), frame_->PropView());
    EXPECT_EQ(splitter->widget(1), &frame_->View());
    Strings menus;
    for (QAction* menu : frame_->menuBar()->actions()) menus.push_back(menu->text().toStdString());
    EXPECT_EQ(menus, (Strings{"&File", "View", "Layout", "&Help"}));
    EXPECT_EQ(frame_->Action(monitor::ID_FILE_NEW)->shortcut(), QKeySequence("Ctrl+N"));
    EXPECT_EQ(frame_->Action(monitor::ID_FILE_OPEN)->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_EQ(frame_->Action(monitor::ID_FILE_SAVE)->shortcut(), QKeySequence("Ctrl+S"));
    // On an empty layout only Align Left of the alignment commands is enabled.
    for (int id : {monitor::ID_ALIGN_RIGHT, monitor::ID_ALIGN_BOTTOM,
                   monitor::ID_ALIGN_HORIZ_CENTER, monitor::ID_ALIGN_VERT_CENTER})
        EXPECT_FALSE(frame_->Action(id)->isEnabled()) << id;
    EXPECT_TRUE(frame_->Action(monitor::ID_ALIGN_LEFT)->isEnabled());
    // The grid's check mark follows the document.
    EXPECT_TRUE(frame_->Action(monitor::ID_SNAP_TO_GRID)->isChecked());
    // Running the command turns off snapping in the document, and the check mark follows.
    frame_->RunCommand(monitor::ID_SNAP_TO_GRID);
    EXPECT_FALSE(frame_->Action(monitor::ID_SNAP_TO_GRID)->isChecked());
    EXPECT_EQ(frame_->windowTitle(), "Untitled - Vistra");
    EXPECT_FALSE(frame_->windowIcon().isNull());
    // The list's columns.
    Strings titles;
    for (int i = 0; i < frame_->PropView()->columnCount(); ++i)
        titles.push_back(frame_->PropView()->headerItem()->text(i).toStdString());
    EXPECT_EQ(titles, (Strings{"Address", "Module", "Type", "X", "Y", "Server"}));
}

// Run mode builds no menus, no actions and no item list: the view is the central widget.
TEST_F(MainFrameTest, OutsideEditModeTheViewIsAloneWithoutMenu) {
    Start(false);
    EXPECT_FALSE(frame_->PropView());
    EXPECT_EQ(frame_->centralWidget(), &frame_->View());
    EXPECT_FALSE(frame_->findChild<QMenuBar*>());
    EXPECT_FALSE(frame_->Action(monitor::ID_FILE_NEW));
    EXPECT_FALSE(frame_->View().LayoutFrame());
    // An empty layout fits the window to 75 x 90.
    EXPECT_EQ(frame_->size(), QSize(75, 90));
}

// Covers the list's rows, number parsing, the 16-bit clamp and a server change that makes every
// control again.
TEST_F(MainFrameTest, TheItemListFollowsTheItemsAndEditsXYAndServer) {
    Start(true);
    CGoOcx* a = Add(20, 30);
    // A 60-character server, so the Server column holds a long text.
    CGoOcx* b = Add(100, 30, std::string(60, 's'));
    ASSERT_EQ(frame_->PropView()->topLevelItemCount(), 2);
    // The address 0x2000 is shown in hex without a prefix.
    EXPECT_EQ(Cell(0, monitor::COL_ADDRESS), "2000");
    EXPECT_EQ(Cell(0, monitor::COL_MODULE), "QA410");
    EXPECT_EQ(Cell(0, monitor::COL_TYPE), "Tank1");
    EXPECT_EQ(Cell(0, monitor::COL_X), "20");
    EXPECT_EQ(Cell(0, monitor::COL_Y), "30");
    // Cleared so that each edit below shows whether it marks the document modified.
    doc_->SetModifiedFlag(false);

    // "0x20" in X is 32; the layout view moves the item.
    Edit(0, monitor::COL_X, "0x20");
    EXPECT_EQ(a->X(), 32);
    EXPECT_EQ(a->pos(), QPoint(32, 30));
    EXPECT_TRUE(doc_->IsModified());
    // An empty edit keeps the value and still marks the document modified.
    doc_->SetModifiedFlag(false);
    Edit(0, monitor::COL_Y, "");
    EXPECT_EQ(Cell(0, monitor::COL_Y), "30");
    EXPECT_EQ(a->Y(), 30);
    EXPECT_TRUE(doc_->IsModified());
    // A cancelled edit too.
    doc_->SetModifiedFlag(false);
    Edit(0, monitor::COL_Y, "77", Qt::Key_Escape);
    EXPECT_EQ(a->Y(), 30);
    EXPECT_TRUE(doc_->IsModified());

    // A position beyond what a window coordinate takes is held to it, and
    // the list shows where the item went.
    for (const auto& [typed, x] : {std::pair<const char*, int>{"100000", 32767},
                                   std::pair<const char*, int>{"-40000", -32768}}) {
        Edit(0, monitor::COL_X, typed);
        EXPECT_EQ(a->X(), x) << typed;
        EXPECT_EQ(a->pos().x(), x) << typed;
        EXPECT_EQ(Cell(0, monitor::COL_X), std::to_string(x)) << typed;
    }

    // Address, Module and Type are not edited.
    for (int column : {monitor::COL_ADDRESS, monitor::COL_MODULE, monitor::COL_TYPE})
        EXPECT_FALSE(frame_->PropView()->EditSubItem(0, column)) << column;

    // A server: every control is made again with its host.
    const std::string library = folder_.File("TESTCTL.so");
    // Drains the calls made so far, so the next TakeCalls returns only those caused by the server
    // edit.
    controls_test::TakeCalls(library);
    Edit(1, monitor::COL_SERVER, "pc7");
    EXPECT_EQ(b->Record().server, "pc7");
    const Strings calls = controls_test::TakeCalls(library);
    // Both items are closed and created again, but SetServer reaches only b, the item whose server
    // was set.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "OnClose thread=window"), 2);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Create thread=window"), 2);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "SetServer pc7 thread=window"), 1);
}

// The width is that of "workshop..." in the application font, so the cut keeps a prefix of the
// text and adds dots, and the result stays within the width.
TEST_F(MainFrameTest, ALongTextEndsInDots) {
    const QFontMetrics metrics(QApplication::font());
    const QString text = "workshop-server.example.com";
    const int width = metrics.horizontalAdvance("workshop...");
    const QString cut = CPropView::CutToWidth(text, metrics, width);
    EXPECT_TRUE(cut.endsWith("...")) << cut.toStdString();
    EXPECT_LE(metrics.horizontalAdvance(cut), width);
    EXPECT_TRUE(text.startsWith(cut.chopped(3)));
    // A text that fits comes back unchanged.
    EXPECT_EQ(CPropView::CutToWidth("pc7", metrics, 100), "pc7");
    // At least one character stays.
    EXPECT_EQ(CPropView::CutToWidth("workshop", metrics, 1), "w...");
}

// The list shows the document's selection, and a selection made in the list goes back to the
// document.
TEST_F(MainFrameTest, TheSelectionFollowsBothWays) {
    Start(true);
    CGoOcx* a = Add(20, 30);
    CGoOcx* b = Add(100, 30);
    CGoOcx* c = Add(180, 30);
    CPropView& list = *frame_->PropView();
    // The document's selection shows in the list.
    doc_->Selection() = {c, a};
    doc_->UpdateAllViews(nullptr, monitor::HINT_SELECTION);
    EXPECT_TRUE(list.topLevelItem(0)->isSelected());
    EXPECT_FALSE(list.topLevelItem(1)->isSelected());
    EXPECT_TRUE(list.topLevelItem(2)->isSelected());
    // The list shows the selection but leaves the document's order c, a as it was.
    EXPECT_EQ(doc_->Selection(), (std::vector<CGoOcx*>{c, a}));  // untouched by the list
    // The user's selection in the list becomes the document's, top to bottom,
    // and the layout view shows it.
    list.clearSelection();
    list.topLevelItem(2)->setSelected(true);
    list.topLevelItem(1)->setSelected(true);
    // Rows 2 and then 1 were selected, yet the document receives them in row order: b, c.
    EXPECT_EQ(doc_->Selection(), (std::vector<CGoOcx*>{b, c}));
    // The item states follow that order: b, first, is 1; c is 2; a, unselected, stays 0.
    EXPECT_EQ(b->State(), 1);
    EXPECT_EQ(c->State(), 2);
    EXPECT_EQ(a->State(), 0);
    // Keys in the list go to the document.
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(&list, &right);
    // Right arrow moves the selection 5 to the right: b goes from 100 to 105, and its cell is
    // updated.
    EXPECT_EQ(b->X(), 105);
    EXPECT_EQ(Cell(1, monitor::COL_X), "105");
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(&list, &del);
    // Delete removes both selected items, b and c, so only a is left, in row 0.
    EXPECT_EQ(list.topLevelItemCount(), 1);
    EXPECT_EQ(doc_->Items().size(), 1u);
    EXPECT_EQ(list.ItemAt(0), a);
}

// The fake engine reports module QA410 at address 0x2000, so the selector's tree has a Tank1 leaf
// to pick.
TEST_F(MainFrameTest, SelectToolFloatsTheSelectorAndTogglesIt) {
    monitor_test::CFakeEngine engine({{0x2000, "QA410"}});
    Start(true);
    // The frame is placed and shown, so the floating bar's place can be checked in screen
    // coordinates.
    frame_->move(100, 100);
    frame_->show();
    frame_->RunCommand(monitor::ID_VIEW_SELECT_TOOL);
    monitor::ModuleSelectorBar* bar = frame_->Selector();
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(bar->isFloating());
    EXPECT_EQ(bar->allowedAreas(), Qt::NoDockWidgetArea);
    // The bar floats 40, 40 from the frame's top left corner.
    EXPECT_EQ(bar->pos(), frame_->mapToGlobal(QPoint(40, 40)));
    EXPECT_TRUE(frame_->Action(monitor::ID_VIEW_SELECT_TOOL)->isChecked());
    EXPECT_GT(bar->Tree()->topLevelItemCount(), 0);
    // A pick goes to the document's insert point; Reset brings that back.
    QTreeWidgetItem* leaf =
        bar->Tree()->findItems("Tank1", Qt::MatchExactly | Qt::MatchRecursive).front();
    bar->Tree()->setCurrentItem(leaf);
    bar->OnPick();
    ASSERT_EQ(doc_->Items().size(), 1u);
    // The item goes to the insert point at x 5, and the insert point then moves 60 to the right,
    // to 65.
    EXPECT_EQ(doc_->Items()[0]->Record().x, 5);
    EXPECT_EQ(doc_->InsertPoint(), QPoint(65, 5));
    bar->findChild<QPushButton*>("id1001")->click();
    EXPECT_EQ(doc_->InsertPoint(), QPoint(5, 5));
    // Chosen again while checked: unchecked and gone.
    frame_->RunCommand(monitor::ID_VIEW_SELECT_TOOL);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(frame_->Action(monitor::ID_VIEW_SELECT_TOOL)->isChecked());
}

// The answer to the save question decides whether New, Open and Close go on, and Yes saves first.
TEST_F(MainFrameTest, NewOpenAndExitAskAboutUnsavedChanges) {
    Start(true);
    const std::vector<uint8_t> worked = monitor_test::WorkedLayout();
    // A known layout on disk to open.
    support_test::WriteFile(folder_.File("worked.pxl"), std::string(worked.begin(), worked.end()));
    Add(5, 5);
    doc_->SetModifiedFlag(true);
    platform::MessageBoxRecorder boxes;
    // Cancel: nothing happens.
    boxes.QueueAnswer(platform::IDCANCEL);
    // Cancel makes NewDocument return false and leaves the item in place.
    EXPECT_FALSE(frame_->NewDocument());
    EXPECT_EQ(doc_->Items().size(), 1u);
    EXPECT_EQ(boxes.Texts(), Strings{"Save changes to Untitled?"});
    // Only the button bits of the flags are compared: the box offers Yes, No and Cancel.
    EXPECT_EQ(boxes.Boxes()[0].flags & platform::MB_TYPEMASK, platform::MB_YESNOCANCEL);
    // No: a new layout.
    boxes.QueueAnswer(platform::IDNO);
    // No throws the changes away and starts an empty layout.
    EXPECT_TRUE(frame_->NewDocument());
    EXPECT_TRUE(doc_->Items().empty());
    // Open a file: in the recent list, named in the title.
    ASSERT_TRUE(frame_->OpenDocumentFile(folder_.File("worked.pxl")));
    EXPECT_EQ(frame_->windowTitle(), "worked.pxl - Vistra");
    EXPECT_EQ(frame_->RecentFiles(), Strings{folder_.File("worked.pxl")});
    EXPECT_TRUE(frame_->Action(monitor::ID_FILE_MRU_FILE1)->isEnabled());
    // Yes saves before the window closes.
    doc_->Items()[0]->SetPosition(10, 10);
    doc_->SetModifiedFlag(true);
    boxes.Clear();
    boxes.QueueAnswer(platform::IDYES);
    // The frame's position at closing is what gets saved into the layout.
    frame_->move(100, 80);
    EXPECT_TRUE(frame_->close());
    EXPECT_EQ(boxes.Texts(), Strings{"Save changes to worked.pxl?"});
    // Saving clears the modified flag.
    EXPECT_FALSE(doc_->IsModified());
    const std::string saved = support_test::ReadFile(folder_.File("worked.pxl"));
    ASSERT_EQ(saved.size(), 282u);
    // The window's position went into the file.
    EXPECT_EQ(saved.substr(17, 8), std::string("\x64\0\0\0\x50\0\0\0", 8));
}

// An installed program folder is read-only: Save As then starts in the user's home
// folder, else in the program folder as it always did.
TEST_F(MainFrameTest, SaveAsStartsInTheHomeFolderWhenTheProgramFolderIsReadOnly) {
    // HOME is pointed at a temporary folder so the read-only case can be told apart from the
    // program folder.
    Start(true);
    support_test::TempDir home;
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    ::setenv("HOME", home.Path().c_str(), 1);
    // A writable program folder (0755) is where the dialog starts; a read-only one (0555) sends it
    // to HOME.
    const struct {
        mode_t mode;
        std::string folder;
    } cases[] = {
        {0755, folder_.Path()},
        {0555, home.Path()},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(::chmod(folder_.Path().c_str(), c.mode), 0);
        // Stays "<no dialog>" if no modal dialog opens.
        std::string shown = "<no dialog>";
        // Reads the dialog's starting folder and rejects it, so Save As returns without writing a
        // file.
        support_test::WhenModal([&](QWidget& dialog) {
            auto* files = qobject_cast<QFileDialog*>(&dialog);
            ASSERT_NE(files, nullptr);
            shown = files->directory().absolutePath().toStdString();
            files->reject();
        });
        {
            // The command runs under these credentials, and they end at the closing brace, before
            // the next chmod.
            const auto owner = support_test::ThreadCredentials::OwnerRightsOnly();
            frame_->RunCommand(monitor::ID_FILE_SAVE_AS);
        }
        EXPECT_EQ(shown, c.folder) << std::oct << c.mode;
    }
    ::chmod(folder_.Path().c_str(), 0755);
    // HOME is restored, or removed if it was unset before the test.
    if (oldHome) ::setenv("HOME", savedHome.c_str(), 1);
    else ::unsetenv("HOME");
}

// Two screenshots: edit mode with one item selected and the second on a server, and run mode
// filled from plug-and-play records.
TEST_F(MainFrameTest, Screenshots) {
    monitor_test::CFakeEngine engine({{0x2000, "QA410"}});
    Start(true);
    Add(20, 20);
    Add(80, 20, "pc7");
    doc_->Selection() = {doc_->Items()[0].get()};
    doc_->UpdateAllViews(nullptr, monitor::HINT_SELECTION);
    frame_->resize(720, 420);
    frame_->show();
    support_test::ProcessQtEvents(50);
    support_test::SaveScreenshot(*frame_, controls_test::ScreenshotFolder(), "monitor_edit_mode");

    // Run mode with three layout records, each of which becomes an item.
    Start(false, true,
          {{"1001", "QA410", kClsid, "1", "Tank1"},
           {"1002", "QA410", kClsid, "2", "Tank2"},
           {"2001", "QA410", kClsid, "3", "Tank3"}});
    frame_->show();
    // Waits up to 3000 ms for the view's fit timer to stop, so the window has its final size
    // before the picture.
    support_test::ProcessQtEventsUntil([&] { return !frame_->View().FitTimer().isActive(); }, 3000);
    support_test::SaveScreenshot(*frame_, controls_test::ScreenshotFolder(),
                                 "monitor_plug_and_play");
    EXPECT_EQ(doc_->Items().size(), 3u);
}

}  // namespace
