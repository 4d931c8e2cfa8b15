/*
 * Replaces the design captions and tool tips of a loaded window with language texts chosen by
 * numeric ids. TranslateForm sets the window's own title, then visits every descendant widget.
 * Menus and menu bars go through TranslateMenu and TranslateAction, and named controls go through
 * TranslateControl, which picks a helper by widget kind. Ids are read in two ways: StrictTextId
 * takes only a whole signed number that fits int16_t, while LeadingNumber reads leading digits
 * leniently. Only TranslateOther, the fallback for buttons, group boxes and other controls' tool
 * tips, uses the lenient reading. A caption whose id does not read keeps its design text, and the
 * walk goes on.
 */
#include "manager/shell/translate_form.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QTreeView>
#include <algorithm>
#include <charconv>
#include <limits>

#include "manager/shell/language_texts.h"
#include "platform/text/ascii.h"

namespace manager {
namespace {

// An unset property gives "", which StrictTextId and LeadingText both reject, so callers need no
// separate check for a missing id.
std::string PropertyText(const QObject& object, const char* name) {
    const QVariant value = object.property(name);
    return value.isValid() ? value.toString().toStdString() : std::string();
}

// True for a property set to any value, even "": callers then read the id from the property and
// never fall back to the shown text.
bool HasProperty(const QObject& object, const char* name) {
    return object.property(name).isValid();
}

QString Text(const CManagerContext& context, int16_t id) {
    return QString::fromStdString(GetLanguageText(context, id));
}

// The text of the number in `design`, or nothing when it is not a number.
std::optional<QString> StrictText(const CManagerContext& context, std::string_view design) {
    // Example: "  12 " gives text 12; "12a", "" and "40000" give nothing.
    const std::optional<int16_t> id = StrictTextId(design);
    if (!id) return std::nullopt;
    return Text(context, *id);
}

// The text of the leading number of `design` when that number is above 0.
std::optional<QString> LeadingText(const CManagerContext& context, std::string_view design) {
    const long long n = LeadingNumber(design);
    // LeadingNumber caps at the int32_t maximum, so this range check keeps the cast from wrapping:
    // "2245x" gives text 2245, while "0", "-5" and "40000" give nothing.
    if (n <= 0 || n > std::numeric_limits<int16_t>::max()) return std::nullopt;
    return Text(context, static_cast<int16_t>(n));
}

bool IsControl(const QWidget& widget) {
    const QString name = widget.objectName();
    // Unnamed widgets and Qt's own internal children (names starting "qt_") are not controls;
    // menus and menu bars are translated whatever their name.
    return !name.isEmpty() && !name.startsWith("qt_");
}

void TranslateAction(const CManagerContext& context, QAction& action) {
    if (action.isSeparator() || action.menu()) return;  // a sub-menu is translated as a menu
    // The textId property wins when present; otherwise the item's visible caption is tried as an
    // id, so an item designed with the caption "2100" needs no property.
    const std::string design = HasProperty(action, kTextIdProperty)
                                   ? PropertyText(action, kTextIdProperty)
                                   : action.text().toStdString();
    if (std::optional<QString> text = StrictText(context, design)) action.setText(*text);
}

void TranslateMenu(const CManagerContext& context, QMenu& menu) {
    // A menu's title, as shown in its parent bar or menu, is the text of its menuAction, so the
    // translation goes there; sub-menu items among its actions are skipped by TranslateAction.
    QAction& own = *menu.menuAction();
    const std::string design = HasProperty(menu, kTextIdProperty)
                                   ? PropertyText(menu, kTextIdProperty)
                                   : menu.title().toStdString();
    if (std::optional<QString> text = StrictText(context, design)) own.setText(*text);
    for (QAction* action : menu.actions()) TranslateAction(context, *action);
}

std::string ToolTipDesign(const QObject& object, const QString& toolTip) {
    // A tipId property wins even when empty; otherwise the current tool tip is itself tried as an
    // id.
    return HasProperty(object, kTipIdProperty) ? PropertyText(object, kTipIdProperty)
                                               : toolTip.toStdString();
}

void TranslateTabs(const CManagerContext& context, QTabWidget& tabs) {
    for (int i = 0; i < tabs.count(); ++i) {
        QWidget* page = tabs.widget(i);
        if (!page) continue;
        // The caption id lives on the page widget, not on the tab; a page without textId keeps its
        // tab text because "" is not a number.
        if (std::optional<QString> text = StrictText(context, PropertyText(*page, kTextIdProperty)))
            tabs.setTabText(i, *text);
        if (std::optional<QString> tip =
                StrictText(context, ToolTipDesign(*page, tabs.tabToolTip(i))))
            tabs.setTabToolTip(i, *tip);
    }
}

void TranslateTabBar(const CManagerContext& context, QTabBar& bar) {
    for (int i = 0; i < bar.count(); ++i) {
        // A bare tab bar has no pages, so each tab's data holds its caption id; a tab without data
        // gives an invalid QVariant whose string is empty and is skipped.
        if (std::optional<QString> text =
                StrictText(context, bar.tabData(i).toString().toStdString()))
            bar.setTabText(i, *text);
        if (std::optional<QString> tip = StrictText(context, bar.tabToolTip(i).toStdString()))
            bar.setTabToolTip(i, *tip);
    }
}

void TranslateToolBar(const CManagerContext& context, QToolBar& bar) {
    for (QAction* action : bar.actions()) {
        if (action->isSeparator()) continue;
        if (std::optional<QString> tip =
                StrictText(context, ToolTipDesign(*action, action->toolTip())))
            action->setToolTip(*tip);
    }
}

// Header sections: the id in kHeaderTextIdRole, or (grids) the design caption itself.
void TranslateHeader(const CManagerContext& context, QAbstractItemView& view, bool captionHoldsId) {
    QAbstractItemModel* model = view.model();
    if (!model) return;
    for (int section = 0; section < model->columnCount(); ++section) {
        const QVariant tag = model->headerData(section, Qt::Horizontal, kHeaderTextIdRole);
        std::string design;
        // A section's role tag always wins. Without one, a grid (captionHoldsId) reads its shown
        // caption as the id, so a grid column captioned "2300" gets text 2300, while a tree or
        // list section captioned "Name" is skipped.
        if (tag.isValid()) {
            design = tag.toString().toStdString();
        } else if (captionHoldsId) {
            design = model->headerData(section, Qt::Horizontal, Qt::DisplayRole)
                         .toString()
                         .toStdString();
        } else {
            continue;
        }
        if (std::optional<QString> text = StrictText(context, design))
            model->setHeaderData(section, Qt::Horizontal, *text, Qt::DisplayRole);
    }
}

void TranslateOther(const CManagerContext& context, QWidget& widget) {
    // The caption is set only on buttons and group boxes; for any other kind, such as a line edit,
    // only the tool tip below can change.
    if (std::optional<QString> text = LeadingText(context, PropertyText(widget, kTextIdProperty))) {
        if (auto* button = qobject_cast<QAbstractButton*>(&widget)) {
            button->setText(*text);
        } else if (auto* group = qobject_cast<QGroupBox*>(&widget)) {
            group->setTitle(*text);
        }
    }
    if (std::optional<QString> tip = LeadingText(context, ToolTipDesign(widget, widget.toolTip())))
        widget.setToolTip(*tip);
}

void TranslateControl(const CManagerContext& context, QWidget& widget) {
    if (auto* label = qobject_cast<QLabel*>(&widget)) {
        const std::string tag = PropertyText(*label, kTextIdProperty);
        // A label's own text is never tried as an id; only its textId property is read.
        if (tag.empty()) return;
        if (std::optional<QString> text = StrictText(context, tag)) label->setText(*text);
    } else if (auto* tabs = qobject_cast<QTabWidget*>(&widget)) {
        TranslateTabs(context, *tabs);
    } else if (auto* bar = qobject_cast<QTabBar*>(&widget)) {
        TranslateTabBar(context, *bar);
    } else if (auto* toolBar = qobject_cast<QToolBar*>(&widget)) {
        TranslateToolBar(context, *toolBar);
    } else if (auto* grid = qobject_cast<QTableView*>(&widget)) {
        if (std::optional<QString> caption =
                StrictText(context, PropertyText(*grid, kTextIdProperty)))
            grid->setWindowTitle(*caption);
        TranslateHeader(context, *grid, true);
    } else if (qobject_cast<QTreeView*>(&widget) || qobject_cast<QListView*>(&widget)) {
        // Both kinds derive from QAbstractItemView, so the static cast holds; their header
        // sections change only through the role tag.
        TranslateHeader(context, static_cast<QAbstractItemView&>(widget), false);
    } else {
        TranslateOther(context, widget);
    }
}

}  // namespace

std::optional<int16_t> StrictTextId(std::string_view text) {
    // Drops one leading '+' because from_chars does not accept it; "+-5" keeps its '+' and is
    // rejected, and "+" alone is not stripped and fails to parse.
    text = platform::TrimBlanks(text);
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing characters reject the whole text ("12a" fails), as does a value past int's range,
    // which from_chars reports as an error.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (value < std::numeric_limits<int16_t>::min() || value > std::numeric_limits<int16_t>::max())
        return std::nullopt;
    return static_cast<int16_t>(value);
}

long long LeadingNumber(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        // Capping at each digit keeps value at most the int32_t maximum, so value * 10 + 9 never
        // overflows long long.
        value = std::min<long long>(value * 10 + (c - '0'), std::numeric_limits<int32_t>::max());
    }
    return negative ? -value : value;
}

void TranslateForm(const CManagerContext& context, QWidget& form) {
    if (std::optional<QString> caption = StrictText(context, PropertyText(form, kTextIdProperty)))
        form.setWindowTitle(*caption);
    // The language's font name and size: looked up, no font is built from them (Qt's
    // fallback fonts render every script).
    GetLanguageText(context, 20);
    GetLanguageText(context, 21);
    // findChildren searches recursively, so controls inside group boxes and tab pages are reached;
    // each widget takes only the first branch it matches.
    for (QWidget* child : form.findChildren<QWidget*>()) {
        if (auto* menu = qobject_cast<QMenu*>(child)) {
            TranslateMenu(context, *menu);
        } else if (auto* bar = qobject_cast<QMenuBar*>(child)) {
            // Only the bar's own actions are visited; an action that opens a menu is skipped by
            // TranslateAction, and its caption changes only if that QMenu itself is found among
            // the form's children.
            for (QAction* action : bar->actions()) TranslateAction(context, *action);
        } else if (IsControl(*child)) {
            TranslateControl(context, *child);
        }
    }
}

}  // namespace manager
