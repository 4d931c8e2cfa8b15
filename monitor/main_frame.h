// The monitor's main window. In edit mode: menu 128 (File with the recent
// layouts, View with the Module Selector, Layout, Help) and a splitter with
// the item list beside the layout view. In the other modes: the layout view
// alone, without a menu.
#pragma once

#include <QMainWindow>
#include <map>
#include <memory>
#include <string>

class QAction;
class QSplitter;

namespace monitor {

class CPropView;
class CVistra2Doc;
class CVistra2View;
class ModuleSelectorBar;
class MonitorApp;

// Command ids of menu 128.
enum FrameCommand {
    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
    ID_FILE_SAVE = 57603,
    ID_FILE_SAVE_AS = 57604,
    ID_FILE_MRU_FILE1 = 57616,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_VIEW_SELECT_TOOL = 32772,
    ID_BACKGROUND_IMAGE = 32773,
    ID_BACKGROUND_PROPERTIES = 32774,
    ID_SNAP_TO_GRID = 32778,
    ID_ALIGN_LEFT = 32780,
    ID_ALIGN_RIGHT = 32781,
    ID_ALIGN_TOP = 32782,
    ID_ALIGN_BOTTOM = 32783,
    ID_ALIGN_HORIZ_CENTER = 32784,
    ID_ALIGN_VERT_CENTER = 32785,
};

inline constexpr int kRecentFiles = 4;

class CMainFrame : public QMainWindow {
    Q_OBJECT

public:
    CMainFrame(MonitorApp& app, CVistra2Doc& document);
    ~CMainFrame() override;

    CVistra2View& View() const { return *view_; }
    CPropView* PropView() const { return propView_; }
    ModuleSelectorBar* Selector() const { return selector_.get(); }
    // A menu command's action (null outside edit mode or for an unknown id).
    QAction* Action(int id) const;
    void RunCommand(int id);

    // The framework's document commands. Each asks first about unsaved changes.
    bool NewDocument();
    bool OpenDocumentFile(const std::string& path);
    bool Save();
    bool SaveAs(const std::string& path);
    // True when the document may go: not modified, saved, or not to be saved.
    bool SaveModified();
    // The layouts opened or saved last, newest first (per user).
    std::vector<std::string> RecentFiles() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildMenu();
    void OnSelectTool();
    void AddRecentFile(const std::string& path);
    void ShowRecentFiles();
    void UpdateTitle();
    void OnOpen();
    void OnSaveAs();

    MonitorApp& app_;
    CVistra2Doc& doc_;
    CVistra2View* view_ = nullptr;
    CPropView* propView_ = nullptr;
    QSplitter* splitter_ = nullptr;
    std::unique_ptr<ModuleSelectorBar> selector_;
    std::map<int, QAction*> actions_;
};

}  // namespace monitor
