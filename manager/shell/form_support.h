#pragma once
// Small pieces every manager window shares: the icon, twips, the start-folder restore,
// the widths of the boxes that show values.

#include <QRect>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace manager {

class CManagerContext;

// The window icon from "../Company.ico" when that file exists; nothing otherwise.
void SetFormIcon(const CManagerContext& context, QWidget& window);

// The system sizes windows in twips: pixels = twips x logical DPI / 1440.
int TwipsToPixels(double twips, const QWidget* widget = nullptr);
double PixelsToTwips(int pixels, const QWidget* widget = nullptr);

// A box of values of fixed form (a date, a number in its display format, a code; a line
// edit, a combo box or a label) is at least wide enough to show the widest of `widest`
// whole in its own font, each digit counted as the font's widest digit: so a form opened
// at its smallest still shows them whole. A larger minimum width it has stays.
void FitToValues(QWidget& box, const QStringList& widest);
// A combo box of free text (names, ids) keeps its design width whatever its list holds, so
// that a long entry never widens its window past the screen.
void KeepDesignWidth(QComboBox& box);
// The box shows the beginning of its value now, and of each value set into it later (what
// the user types stays as typed): a name or a comment longer than the box reads from its
// start, and the value itself is unchanged. Taking the focus from the keyboard (Tab, or
// Edit leaving it to the first box) it still selects its whole text for typing over, but
// keeps showing the beginning. Setting the same text again moves the cursor to the end
// without a signal, so whoever does that calls this again.
void ShowBeginning(QLineEdit& box);

// A window just shown that is larger than its screen's available area (its frame
// included), or reaches past it, is made to fit and moved inside, as far as its minimum
// size allows; a window within the area stays as it is.
void KeepWithinScreen(QWidget& window);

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
