// How the layout document tells its views of a change (update hints), and
// what a layout item needs of the view that holds its window.
#pragma once

class QWidget;

namespace monitor {

class CGoOcx;

enum UpdateHint {
    HINT_ADD_ITEM = 103,     // a CGoOcx: create its window and control
    HINT_MOVE_ITEM = 104,    // a CGoOcx (or none): it has moved
    HINT_LOADED = 109,       // a layout was loaded: build every item again
    HINT_NEW = 111,          // a new layout: every item has gone
    HINT_REMOVE_ITEM = 112,  // a CGoOcx: destroy its control and window
    HINT_REDRAW = 113,
    HINT_SELECTION = 116,  // the selection changed
    HINT_REMOVE_ALL = 123,
    HINT_FIT = 124,  // size the main window to the layout
};

// The primary screen's width: the automatic layout and the fit measure
// against it (1024 without a screen).
int PrimaryScreenWidth();

// An observer of the document.
class CDocView {
public:
    virtual ~CDocView() = default;
    // item: the object the hint names, or null.
    virtual void OnUpdate(CDocView* sender, int hint, CGoOcx* item) = 0;
};

// The view whose canvas holds the items' windows.
class CItemHost : public CDocView {
public:
    virtual QWidget* ItemParent() = 0;
    // (Re)starts the timer that sizes every item to its control once the
    // controls have settled their own size.
    virtual void StartFitTimer() = 0;
};

}  // namespace monitor
