// The layout document: the items in creation order, the selection, the
// layout's size and window position, the background picture with its
// placement, and the grid. Views learn of every change through update hints.
#pragma once

#include <QObject>
#include <QPoint>
#include <cstdint>
#include <memory>
#include <vector>

#include "brand/dib.h"

namespace monitor {

class CDocView;
class CGoOcx;
class MonitorApp;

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
    CDib& Background() { return background_; }
    const CDib& Background() const { return background_; }

    bool IsModified() const { return modified_; }
    void SetModifiedFlag(bool modified = true);

signals:
    void modifiedChanged(bool modified);
    // The grid's check mark: set while the grid is above 1.
    void snapToGridChanged(bool checked);

private:
    MonitorApp& app_;
    std::vector<CDocView*> views_;
    CDib background_;
    std::vector<std::unique_ptr<CGoOcx>> items_;
    std::vector<CGoOcx*> selection_;
    QPoint insertPoint_{5, 5};
    QPoint windowPosition_{20, 20};
    int width_ = 400;
    int height_ = 400;
    uint32_t grid_ = 1;
    int backgroundMode_ = 0;
    bool modified_ = false;
};

}  // namespace monitor
