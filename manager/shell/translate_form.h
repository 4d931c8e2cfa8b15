#pragma once
// Puts the language texts into a window and its controls. Every window of the manager,
// and every report parameter dialog, calls it once while it loads.
//
// Design ids live in dynamic properties: kTextIdProperty (the caption's id, the system's
// "Tag") and kTipIdProperty (the tool tip's id; without it the tool tip text itself is
// read, as a tool tip may hold an id). Menu items and data-grid columns carry their id as
// their caption; list-view and data-grid header sections may carry it in the model's
// kHeaderTextIdRole. The controls are the form's named widgets (object names not starting
// with "qt_"), in the form's child order, each treated by its kind:
//
//   QLabel                 caption = text of the number in textId, when textId is not empty
//   QMenuBar / QMenu       each item: caption = text of the number in textId, else in its
//                          caption; separators stay
//   QTabWidget, QTabBar    each tab: caption and tool tip from the page's textId and tipId
//                          (a bare tab bar: tabData and the tab's tool tip)
//   QToolBar               each button: tool tip = text of the number in tipId, else in
//                          its tool tip
//   QTreeView, QListView   each header section: text of the number in kHeaderTextIdRole
//   QTableView (grid)      caption (window title) from textId; each column: text of the
//                          number in kHeaderTextIdRole, else in its caption
//   any other control      n = leading number of textId: n > 0 sets the caption (buttons,
//                          group boxes); then n = leading number of the tool tip id:
//                          n > 0 sets the tool tip
//
// Every step runs on its own: a step whose id is not a number or is out of range is
// skipped and the control keeps its design text; an id without a row gives "".

#include <QWidget>
#include <cstdint>
#include <optional>
#include <string_view>

namespace manager {

class CManagerContext;

inline constexpr const char* kTextIdProperty = "textId";
inline constexpr const char* kTipIdProperty = "tipId";
inline constexpr int kHeaderTextIdRole = Qt::UserRole + 0x7100;

void TranslateForm(const CManagerContext& context, QWidget& form);

// "The number in X": blanks, an optional sign and decimal digits, within -32768..32767;
// anything else is not a number.
std::optional<int16_t> StrictTextId(std::string_view text);
// "The leading number of X": blanks, an optional sign and the digits that follow, read
// leniently ("12a" gives 12, "abc" and "" give 0).
long long LeadingNumber(std::string_view text);

}  // namespace manager
