#pragma once
// Small pieces every manager window shares: the icon, twips, the start-folder restore.

#include <QRect>
#include <QWidget>

class QLineEdit;
class QPushButton;

namespace manager {

class CManagerContext;

// The window icon from "../Company.ico" when that file exists; nothing otherwise.
void SetFormIcon(const CManagerContext& context, QWidget& window);

// The system sizes windows in twips: pixels = twips x logical DPI / 1440.
int TwipsToPixels(double twips, const QWidget* widget = nullptr);
double PixelsToTwips(int pixels, const QWidget* widget = nullptr);

// Sets the design id of a control's caption or tool tip (dynamic properties read by
// TranslateForm) and returns the control, for building forms in code.
template <class W>
W* WithTextId(W* widget, int id) {
    widget->setProperty("textId", id);
    return widget;
}

// The controls several dialogs share, named and tagged as the system names them:
// "txtPassword" (masked, "The password is case sensitive"), "cmdOK" (text 1104, the
// default button for Enter) and "cmdCancel" (text 1105).
QLineEdit* MakePasswordBox(QWidget* parent);
QPushButton* MakeOkButton(QWidget* parent);
QPushButton* MakeCancelButton(QWidget* parent);

}  // namespace manager
