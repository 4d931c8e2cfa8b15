/*
 * Paints the main window's background from either a bitmap or an SVG drawing, stretched to the
 * widget's whole rectangle without keeping the aspect ratio. Each load clears the other kind, so
 * at most one is held. A missing or invalid file leaves no picture at all.
 */
#include "manager/shell/picture_box.h"

#include <QFileInfo>
#include <QPainter>
#include <QSvgRenderer>

namespace manager {

CPictureBox::CPictureBox(QWidget* parent) : QWidget(parent) {
    setObjectName("picBackBox");
    setAutoFillBackground(true);
}

CPictureBox::~CPictureBox() = default;

bool CPictureBox::LoadBitmap(const QString& path) {
    drawing_.reset();
    // A missing file gives a null pixmap, so this returns false.
    bitmap_ = QFileInfo(path).isFile() ? QPixmap(path) : QPixmap();
    update();
    return !bitmap_.isNull();
}

bool CPictureBox::LoadDrawing(const QString& path) {
    bitmap_ = QPixmap();
    drawing_.reset();
    if (QFileInfo(path).isFile()) {
        auto renderer = std::make_unique<QSvgRenderer>(path);
        // An invalid SVG is dropped, which leaves no picture.
        if (renderer->isValid()) drawing_ = std::move(renderer);
    }
    update();
    return drawing_ != nullptr;
}

bool CPictureBox::HasPicture() const {
    return !bitmap_.isNull() || drawing_;
}

void CPictureBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // If both were ever held, the drawing would be painted in preference to the bitmap.
    if (drawing_) {
        drawing_->render(&painter, rect());
    } else if (!bitmap_.isNull()) {
        painter.drawPixmap(rect(), bitmap_);
    }
}

}  // namespace manager
