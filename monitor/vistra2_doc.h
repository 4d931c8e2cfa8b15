// The layout document: the items in creation order, the selection, the
// layout's size and window position, the background picture with its
// placement, and the grid. It reads and writes layout files (".pxl", and the
// old format for reading), builds the automatic layout of the plug-and-play
// and warning modes and carries the editing commands that work on the
// selection. Views learn of every change through update hints.
#pragma once

#include <QObject>
#include <QPoint>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brand/dib.h"

class QWidget;

namespace platform {
class ByteStream;
class CArchive;
}  // namespace platform

namespace monitor {

class CDocView;
class CGoOcx;
class MonitorApp;
struct ModulePick;

inline constexpr char kDocumentTitle[] = "Vistra";
inline constexpr char kLayoutFilter[] = "Vistra layoutfile (*.pxl)";
inline constexpr char kLayoutExtension[] = ".pxl";
inline constexpr char kLoadCaption[] = "Vistra 2, load layout";

// Background placement.
enum BackgroundMode {
    BACKGROUND_TILE = 1,
    BACKGROUND_CENTER = 2,
    BACKGROUND_TOP_LEFT = 3,
    BACKGROUND_TOP_RIGHT = 4,
    BACKGROUND_BOTTOM_LEFT = 5,
    BACKGROUND_BOTTOM_RIGHT = 6,
};

class CVistra2Doc : public QObject {
    Q_OBJECT

public:
    explicit CVistra2Doc(MonitorApp& app);
    ~CVistra2Doc() override;

    MonitorApp& App() const { return app_; }
    bool EditMode() const;

    // Observers: UpdateAllViews tells every view but the sender.
    void AddView(CDocView* view);
    void RemoveView(CDocView* view);
    const std::vector<CDocView*>& Views() const { return views_; }
    void UpdateAllViews(CDocView* sender, int hint, CGoOcx* item = nullptr);

    // The items, owned, in creation order.
    const std::vector<std::unique_ptr<CGoOcx>>& Items() const { return items_; }
    CGoOcx* AppendItem(std::unique_ptr<CGoOcx> item);
    // Deletes one item (leaving the selection first); DeleteAllItems every one.
    void DeleteItem(CGoOcx* item);
    void DeleteAllItems();

    // The selected items, first selected first (not owned).
    std::vector<CGoOcx*>& Selection() { return selection_; }
    bool IsSelected(const CGoOcx* item) const;

    uint32_t Grid() const { return grid_; }
    // The check mark of SnapToGrid follows (set while the grid is above 1).
    void SetGrid(uint32_t grid);
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetLayoutSize(int width, int height);
    QPoint InsertPoint() const { return insertPoint_; }
    void SetInsertPoint(QPoint point) { insertPoint_ = point; }
    QPoint WindowPosition() const { return windowPosition_; }
    void SetWindowPosition(QPoint position) { windowPosition_ = position; }
    int BackgroundMode() const { return backgroundMode_; }
    void SetBackgroundMode(int mode) { backgroundMode_ = mode; }
    CDib& Background() { return *background_; }
    const CDib& Background() const { return *background_; }

    bool IsModified() const { return modified_; }
    void SetModifiedFlag(bool modified = true);
    // The file last opened or saved ("" for a new layout).
    const std::string& PathName() const { return pathName_; }
    // Set when the last load read the old format.
    bool OldFormat() const { return oldFormat_; }

    // Where the main window stands now (its frame's top left on the screen);
    // without it the document stores the position it holds.
    void SetMainWindowPosition(std::function<std::optional<QPoint>()> position);
    // The screen's width for the automatic layout (default: the primary screen's).
    void SetScreenWidth(std::function<int()> width);

    // A new layout: the brand background tiled, 400 x 400, no items (but the
    // automatic layout of the scan's records in plug-and-play and warning
    // mode), grid 5 in edit mode and 1 otherwise; not modified.
    bool OnNewDocument();
    // The new-document step, then the file; its notices ("Pre SDI version ?",
    // "This file has an old format..."). A file that cannot be read shows
    // "could not be opened" and leaves the new document.
    bool OnOpenDocument(const std::string& path);
    // Writes a temporary file beside the path and renames it into place: a
    // failed save leaves the file as it was.
    bool OnSaveDocument(const std::string& path);

    // The layout file on a stream: reading the current format, or after any
    // archive error the old one from the same start; throws when neither can
    // be read, with nothing of the file taken. Writing the current format.
    void ReadLayout(platform::ByteStream& stream);
    void WriteLayout(platform::ByteStream& stream);

    // Commands (menu ids in the comments).
    void OnSelectBackgroundImage(QWidget* parent);     // 32773
    void OnBackgroundProperties(QWidget* parent);      // 32774
    void OnSnapToGrid();                               // 32778
    void OnAlignLeft();                                // 32780
    void OnAlignTop();                                 // 32782
    void OnAddSelectedModule(const ModulePick& pick);  // 102
    void OnResetInsertPoint();                         // 118
    // Reads a picture into the background; a picture that cannot be read
    // keeps the old one. Not marked modified.
    bool ReadBackgroundImage(const std::string& path);
    // Delete and the arrow keys act on the selection; every key is consumed (1).
    int OnKeyCommand(int key);

signals:
    void modifiedChanged(bool modified);
    void snapToGridChanged(bool checked);
    void pathChanged(const QString& path);

private:
    struct Loaded;
    void ReadCurrentFormat(platform::CArchive& ar, Loaded& loaded);
    void ReadOldFormat(platform::CArchive& ar, Loaded& loaded);
    void LayOutRecords();
    int ScreenWidth() const;
    void SetPathName(const std::string& path);

    MonitorApp& app_;
    std::vector<CDocView*> views_;
    std::unique_ptr<CDib> background_ = std::make_unique<CDib>();
    std::vector<std::unique_ptr<CGoOcx>> items_;
    std::vector<CGoOcx*> selection_;
    QPoint insertPoint_{5, 5};
    QPoint windowPosition_{20, 20};
    int width_ = 400;
    int height_ = 400;
    uint32_t grid_ = 1;
    bool oldFormat_ = false;
    int backgroundMode_ = 0;
    bool modified_ = false;
    std::string pathName_;
    std::function<std::optional<QPoint>()> mainWindowPosition_;
    std::function<int()> screenWidth_;
};

}  // namespace monitor
