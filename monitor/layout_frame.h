// The red frame that shows the layout's size in edit mode: always selected,
// with the right and bottom resize handles and no move handle. Sizing it sets
// the layout's width and height.
#pragma once

#include "monitor/graph_object.h"

namespace monitor {

class CLayoutFrame : public CGraphObject {
    Q_OBJECT

public:
    explicit CLayoutFrame(QWidget* parent = nullptr);
    // The state stays 1.
    void SetState(int state) override;

protected:
    void OnMoved(const QRect& rect) override;
    // Back to the bottom of the items after a drag.
    void OnDragEnd() override;
};

}  // namespace monitor
