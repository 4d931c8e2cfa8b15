// What the control tests check of what a user would see: every text a
// control draws (through controls::DrawTextAt) stays inside the control, a
// control's picture is not empty, a dialog's labels, buttons, check boxes and
// group titles fit their widgets, and a screenshot is not blank.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTextDocument>
#include <QWidget>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "controls/framework/control_drawing.h"
#include "tests/support/qt_dialogs.h"

namespace controls_test {

// Every text the controls draw while it lives, with the widget it went on.
class CTextRecorder {
public:
    struct Text {
        QString text;
        QRectF extent;  // the ink, in the widget's coordinates
        const QWidget* widget;
    };
    CTextRecorder() {
        previous_ = controls::SetTextObserver(
            [this](const QPainter& painter, const QString& text, const QRectF& extent) {
                texts_.push_back({text, extent, dynamic_cast<const QWidget*>(painter.device())});
            });
    }
    ~CTextRecorder() { controls::SetTextObserver(previous_); }
    CTextRecorder(const CTextRecorder&) = delete;
    CTextRecorder& operator=(const CTextRecorder&) = delete;

    const std::vector<Text>& Texts() const { return texts_; }
    // The texts drawn, as "text" lines, for a check of what was drawn at all.
    std::vector<std::string> Strings() const {
        std::vector<std::string> out;
        for (const auto& t : texts_) out.push_back(t.text.toStdString());
        return out;
    }
    // Each text whose ink leaves the widget it was drawn on, described.
    std::vector<std::string> Outside() const {
        std::vector<std::string> faults;
        for (const auto& t : texts_) {
            if (t.extent.isEmpty()) continue;  // blanks draw no ink
            const QRectF inside = t.widget ? QRectF(t.widget->rect()) : QRectF();
            if (t.widget && inside.contains(t.extent)) continue;
            std::ostringstream out;
            out << '"' << t.text.toStdString() << "\" at (" << t.extent.left() << ", "
                << t.extent.top() << ")-(" << t.extent.right() << ", " << t.extent.bottom()
                << ") leaves " << (t.widget ? t.widget->metaObject()->className() : "a picture")
                << " of " << inside.width() << " x " << inside.height();
            faults.push_back(out.str());
        }
        return faults;
    }

private:
    std::vector<Text> texts_;
    controls::TextObserver previous_;
};

inline ::testing::AssertionResult Faults(const std::vector<std::string>& faults) {
    if (faults.empty()) return ::testing::AssertionSuccess();
    auto result = ::testing::AssertionFailure();
    for (const auto& f : faults) result << "\n  " << f;
    return result;
}

// True when the picture shows anything but one colour.
inline bool ShowsSomething(const QImage& image) {
    if (image.isNull()) return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first) return true;
    return false;
}

// The control drawn alone, as a host draws it: each of its texts stays inside
// it, and its picture is not empty (unless the state draws nothing).
inline ::testing::AssertionResult DrawsWhole(QWidget& control, bool mayBeEmpty = false) {
    CTextRecorder texts;
    QImage image(control.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    control.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    std::vector<std::string> faults = texts.Outside();
    if (!mayBeEmpty && !ShowsSomething(image)) faults.push_back("nothing drawn");
    return Faults(faults);
}

// A button's text without its mnemonic marks.
inline QString Shown(QString text) {
    return text.replace("&&", "\x01").remove('&').replace("\x01", "&");
}

// The texts of a dialog's visible labels, buttons, check boxes, radio
// buttons and group titles that do not fit their widgets (a word-wrapped
// label by its height).
inline std::vector<std::string> CutTexts(QWidget& root) {
    std::vector<std::string> faults;
    auto cut = [&](const QWidget& w, const QString& text, QSize needed, QSize room) {
        std::ostringstream out;
        out << w.metaObject()->className() << ' ' << w.objectName().toStdString() << " \""
            << text.toStdString() << "\" needs " << needed.width() << " x " << needed.height()
            << " in " << room.width() << " x " << room.height();
        faults.push_back(out.str());
    };
    for (QWidget* w : root.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&root)) continue;
        const QFontMetrics fm = w->fontMetrics();
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->text().isEmpty() || label->pixmap().isNull() == false) continue;
            const QRect room = label->contentsRect();
            if (label->wordWrap()) {
                const int height = label->heightForWidth(label->width());
                if (height > label->height())
                    cut(*w, label->text(), QSize(label->width(), height), label->size());
                continue;
            }
            QString text = label->text();
            if (Qt::mightBeRichText(text)) {
                QTextDocument document;
                document.setDefaultFont(label->font());
                document.setHtml(text);
                text = document.toPlainText();
            }
            const QSize needed = fm.size(0, text);
            if (needed.width() > room.width() || needed.height() > room.height())
                cut(*w, label->text(), needed, room.size());
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            const QString text = Shown(button->text());
            if (text.isEmpty()) continue;
            QStyleOptionButton option;
            option.initFrom(button);
            QStyle::SubElement contents = QStyle::SE_PushButtonContents;
            if (qobject_cast<QCheckBox*>(button)) contents = QStyle::SE_CheckBoxContents;
            if (qobject_cast<QRadioButton*>(button)) contents = QStyle::SE_RadioButtonContents;
            const QRect room = button->style()->subElementRect(contents, &option, button);
            const int width = fm.horizontalAdvance(text);
            if (width > room.width()) cut(*w, text, QSize(width, fm.height()), room.size());
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            if (group->title().isEmpty()) continue;
            QStyleOptionGroupBox option;
            option.initFrom(group);
            option.text = group->title();
            option.lineWidth = 1;
            option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
            const QRect title = group->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                               QStyle::SC_GroupBoxLabel, group);
            const int width = fm.horizontalAdvance(Shown(group->title()));
            if (width > title.width() || !group->rect().contains(title))
                cut(*w, group->title(), QSize(width, fm.height()), group->size());
        }
    }
    return faults;
}

// What a user would see of the widget, checked: its grab is not blank, every
// control text stays inside its control, every dialog text is whole.
inline std::vector<std::string> ShownFaults(QWidget& widget) {
    std::vector<std::string> faults;
    {
        CTextRecorder texts;
        const QImage grab = widget.grab().toImage();
        if (!ShowsSomething(grab)) faults.push_back("a blank grab");
        for (const auto& f : texts.Outside()) faults.push_back(f);
    }
    for (const auto& f : CutTexts(widget)) faults.push_back(f);
    return faults;
}

inline ::testing::AssertionResult ShowsWhole(QWidget& widget) {
    return Faults(ShownFaults(widget));
}

// The control tests' screenshot: the widget checked as ShowsWhole checks it,
// then saved as support_test::SaveScreenshot saves it.
inline ::testing::AssertionResult CheckedScreenshot(QWidget& widget, const std::string& folder,
                                                    const std::string& name) {
    std::vector<std::string> faults = ShownFaults(widget);
    if (!support_test::SaveScreenshot(widget, folder, name))
        faults.push_back("not written to " + folder + "/" + name + ".png");
    auto result = Faults(faults);
    if (!result) result << "\n  in screenshot " << name;
    return result;
}

}  // namespace controls_test
