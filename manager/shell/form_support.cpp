#include "manager/shell/form_support.h"

#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <algorithm>
#include <cmath>

#include "manager/shell/manager_context.h"

namespace manager {
namespace {

double LogicalDpi(const QWidget* widget) {
    if (widget) return widget->logicalDpiY();
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchY() : 96.0;
}

constexpr double kTwipsPerInch = 1440.0;

// A line edit keeps two pixels between its text and its contents' edge on either side, and
// one more for the cursor after the text.
constexpr int kLineEditTextPadding = 2 * 2 + 1;

// The characters a free-text combo box is wide enough for, as a line edit's design width is.
constexpr int kFreeTextCharacters = 12;

// The widest text of `values` in the box's font, each digit taken as its widest digit.
int WidestTextWidth(const QFontMetrics& metrics, const QStringList& values) {
    QChar widestDigit = u'0';
    for (char16_t digit = u'1'; digit <= u'9'; ++digit) {
        if (metrics.horizontalAdvance(QChar(digit)) > metrics.horizontalAdvance(widestDigit))
            widestDigit = QChar(digit);
    }
    int width = 0;
    for (QString value : values) {
        for (QChar& c : value) {
            if (c.isDigit()) c = widestDigit;
        }
        width = std::max(width, metrics.horizontalAdvance(value));
    }
    return width;
}

// The width a line edit needs for a text `textWidth` wide, as its style frames it.
int LineEditWidthFor(const QLineEdit& box, int textWidth) {
    QStyleOptionFrame option;
    option.initFrom(&box);
    option.lineWidth =
        box.hasFrame() ? box.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &box) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    option.features = QStyleOptionFrame::None;
    const QMargins text = box.textMargins();
    const QMargins contents = box.contentsMargins();
    const QSize inner(textWidth + kLineEditTextPadding + text.left() + text.right() +
                          contents.left() + contents.right(),
                      box.fontMetrics().height());
    return box.style()->sizeFromContents(QStyle::CT_LineEdit, &option, inner, &box).width();
}

// The same for a combo box, whose edit field is what its frame and its arrow leave.
int ComboBoxWidthFor(const QComboBox& box, int textWidth) {
    QStyleOptionComboBox option;
    option.initFrom(&box);
    option.editable = box.isEditable();
    option.frame = box.hasFrame();
    const QSize inner(textWidth + kLineEditTextPadding, box.fontMetrics().height());
    return box.style()->sizeFromContents(QStyle::CT_ComboBox, &option, inner, &box).width();
}

// A line edit that takes the focus from the keyboard (Tab, Edit leaving it to the next
// control) selects its whole text for typing over, with the cursor, and so the view, at
// its end. The same selection made backwards before the box hears of the focus leaves the
// cursor at the start, and the box keeps it.
class CBeginningOnFocus final : public QObject {
public:
    explicit CBeginningOnFocus(QLineEdit& box) : QObject(&box), box_(box) {}

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            const bool selectsAll = reason == Qt::TabFocusReason ||
                                    reason == Qt::BacktabFocusReason ||
                                    reason == Qt::ShortcutFocusReason;
            const auto length = static_cast<int>(box_.text().size());
            if (selectsAll && length > 0 && !box_.hasSelectedText() && box_.inputMask().isEmpty())
                box_.setSelection(length, -length);
        }
        return false;
    }

private:
    QLineEdit& box_;
};

}  // namespace

void FitToValues(QWidget& box, const QStringList& widest) {
    const int textWidth = WidestTextWidth(box.fontMetrics(), widest);
    int width = 0;
    if (auto* combo = qobject_cast<QComboBox*>(&box)) {
        width = ComboBoxWidthFor(*combo, textWidth);
    } else if (auto* edit = qobject_cast<QLineEdit*>(&box)) {
        width = LineEditWidthFor(*edit, textWidth);
    } else if (auto* label = qobject_cast<QLabel*>(&box)) {
        const QMargins contents = label->contentsMargins();
        width = textWidth + 2 * label->margin() + std::max(0, label->indent()) + contents.left() +
                contents.right();
    }
    box.setMinimumWidth(std::max(box.minimumWidth(), width));
}

void KeepDesignWidth(QComboBox& box) {
    box.setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box.setMinimumContentsLength(std::max(box.minimumContentsLength(), kFreeTextCharacters));
}

void KeepWithinScreen(QWidget& window) {
    const QScreen* screen = window.screen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QSize frame = window.frameGeometry().size() - window.size();
    const QSize room = area.size() - frame;
    if (window.width() > room.width() || window.height() > room.height())
        window.resize(window.size().boundedTo(room).expandedTo(window.minimumSize()));
    const QRect placed = window.frameGeometry();
    const int x = std::max(area.left(), std::min(placed.left(), area.right() + 1 - placed.width()));
    const int y = std::max(area.top(), std::min(placed.top(), area.bottom() + 1 - placed.height()));
    if (x != placed.left() || y != placed.top()) window.move(x, y);
}

void ShowBeginning(QLineEdit& box) {
    // A text set from outside leaves the box unmodified; what the user types does not.
    static constexpr char kWatched[] = "showsBeginning";
    if (!box.property(kWatched).toBool()) {
        box.setProperty(kWatched, true);
        QObject::connect(&box, &QLineEdit::textChanged, &box, [&box] {
            if (!box.isModified()) box.setCursorPosition(0);
        });
        auto* focus = new CBeginningOnFocus(box);
        box.installEventFilter(focus);
        // A combo box hands its focus to its box without the box's filters hearing of it.
        if (auto* combo = qobject_cast<QComboBox*>(box.parentWidget());
            combo && combo->lineEdit() == &box) {
            combo->installEventFilter(focus);
        }
    }
    if (!box.isModified()) box.setCursorPosition(0);
}

void SetFormIcon(const CManagerContext& context, QWidget& window) {
    const QString path = QString::fromStdString(context.IconPath());
    if (!QFileInfo(path).isFile()) return;
    const QIcon icon(path);
    if (!icon.isNull()) window.setWindowIcon(icon);
}

int TwipsToPixels(double twips, const QWidget* widget) {
    return static_cast<int>(std::lround(twips * LogicalDpi(widget) / kTwipsPerInch));
}

double PixelsToTwips(int pixels, const QWidget* widget) {
    return pixels * kTwipsPerInch / LogicalDpi(widget);
}

QLineEdit* MakePasswordBox(QWidget* parent) {
    auto* box = new QLineEdit(parent);
    box->setObjectName("txtPassword");
    box->setEchoMode(QLineEdit::Password);
    box->setToolTip("The password is case sensitive");
    return box;
}

QPushButton* MakeOkButton(QWidget* parent) {
    auto* button = WithTextId(new QPushButton("OK", parent), 1104);
    button->setObjectName("cmdOK");
    button->setDefault(true);
    return button;
}

QPushButton* MakeCancelButton(QWidget* parent) {
    auto* button = WithTextId(new QPushButton("Cancel", parent), 1105);
    button->setObjectName("cmdCancel");
    return button;
}

}  // namespace manager
