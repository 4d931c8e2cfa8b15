// The layout view: the canvas that paints the background picture (by the
// document's placement mode) and the grid, holds the items as child windows
// with their controls, turns the document's hints into window work, selects
// items with a rubber band, hands keys to the document, sizes the main window
// to the layout, and offers the plug-and-play context menu.
#pragma once

#include <QPoint>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "monitor/discovery.h"
#include "monitor/doc_view.h"

class QMenu;
class QRubberBand;

namespace monitor {

class CLayoutFrame;
class CVistra2Doc;

// The plug-and-play context menu's commands.
enum ContextCommand {
    CMD_RESCAN = 119,
    CMD_LINE_WRAP = 120,
    CMD_SELECT_SERVER = 121,
    CMD_ABOUT = 122,
};

inline constexpr int kFitTimerMs = 1200;

class CVistra2View : public QWidget, public CItemHost {
    Q_OBJECT

public:
    explicit CVistra2View(CVistra2Doc& document, QWidget* parent = nullptr);
    // The items' windows leave the view (their controls closed) before it goes.
    ~CVistra2View() override;

    CVistra2Doc& Document() const { return doc_; }
    // The red frame of edit mode; null otherwise.
    CLayoutFrame* LayoutFrame() const { return frame_; }
    bool LineWrap() const { return lineWrap_; }
    const QTimer& FitTimer() const { return fitTimer_; }
    // The discovery the Select Server dialog runs (default: the system INI's target).
    void SetDiscover(std::function<std::vector<DiscoveredEngine>()> discover);
    // The screen's width for the fit (default: the primary screen's).
    void SetScreenWidth(std::function<int()> width);

    // CItemHost
    QWidget* ItemParent() override { return this; }
    void StartFitTimer() override;
    void OnUpdate(CDocView* sender, int hint, CGoOcx* item) override;

    // The main window's outer size to the view's content (hint 124).
    void Fit();
    // The plug-and-play context menu: null outside plug-and-play mode. Its
    // actions carry their command ids as data.
    std::unique_ptr<QMenu> ContextMenu();
    void RunContextCommand(int id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Each paints the part of the client in the area (view coordinates).
    void PaintBackground(QPainter& painter, const QRect& area);
    void PaintGrid(QPainter& painter, const QRect& area);
    void EndBand();
    void SizeToLoadedLayout();
    void SizeItemsToControls();
    void RemoveAll();
    int ScreenWidth() const;

    CVistra2Doc& doc_;
    CLayoutFrame* frame_ = nullptr;
    bool bandActive_ = false;
    QPoint bandStart_;
    QPoint bandEnd_;
    bool lineWrap_ = false;
    QRubberBand* band_ = nullptr;
    QTimer fitTimer_;
    std::function<std::vector<DiscoveredEngine>()> discover_;
    std::function<int()> screenWidth_;
};

// Sets a top-level window's outer size (its frame included), worked out in 64
// bits and held to the desktop's available area.
void SetOuterSize(QWidget& window, int64_t width, int64_t height);

}  // namespace monitor
