#pragma once
// The main window's background (picBackBox): a picture that fills the box, from a bitmap
// for a fixed-size window or a scalable SVG drawing for a sizable one.

#include <QPixmap>
#include <QWidget>
#include <memory>

class QSvgRenderer;

namespace manager {

class CPictureBox : public QWidget {
public:
    explicit CPictureBox(QWidget* parent = nullptr);
    ~CPictureBox() override;

    // False (and no picture) when the file is missing or not a picture.
    bool LoadBitmap(const QString& path);
    bool LoadDrawing(const QString& path);
    bool HasPicture() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap bitmap_;
    std::unique_ptr<QSvgRenderer> drawing_;
};

}  // namespace manager
