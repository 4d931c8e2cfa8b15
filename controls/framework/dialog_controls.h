// The widgets of a settings dialog by their control ids, as its layout made
// them, and the one checked way to take one as the kind a caller needs.
#pragma once

#include <QWidget>
#include <map>

namespace controls {

using DialogControls = std::map<int, QWidget*>;

// Logs the control id, the kind expected and the kind found (none for an id
// the dialog lacks), and ends the program: a fault of the dialog's tables.
[[noreturn]] void FailDialogControl(int id, const char* expected, const QWidget* found);

// The widget of control `id` as a `Widget`. An id the dialog lacks, or a
// widget of another kind, stops here with the id and both kinds named
// rather than going on with a null or mistyped widget.
template <class Widget>
Widget* DialogControl(const DialogControls& controls, int id) {
    const auto it = controls.find(id);
    QWidget* found = it == controls.end() ? nullptr : it->second;
    if (auto* widget = qobject_cast<Widget*>(found)) return widget;
    FailDialogControl(id, Widget::staticMetaObject.className(), found);
}

// The same for a dialog that keeps no map: its child widget named "id<n>".
template <class Widget>
Widget* DialogChild(const QWidget& dialog, int id) {
    QWidget* found = dialog.findChild<QWidget*>(QString("id%1").arg(id));
    if (auto* widget = qobject_cast<Widget*>(found)) return widget;
    FailDialogControl(id, Widget::staticMetaObject.className(), found);
}

}  // namespace controls
