#pragma once
// The area that holds a form's controls: as large as they ask, no larger than the screen's
// available area (the window's frame left out), and scrolling only when their least size
// does not fit there. So a form opens at its content's size on any screen, grows with its
// content (a larger font, Edit showing more) up to the screen, and every control stays
// reachable where the screen is too small for them.

#include <QScrollArea>

namespace manager {

class CScreenScrollArea final : public QScrollArea {
public:
    explicit CScreenScrollArea(QWidget* parent = nullptr);

    // Puts the content in (the area owns it).
    void SetContent(QWidget* content);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What the screen leaves for this area.
    QSize Room() const;
    // A content of that size with the area's frame and the scroll bars it then needs, no
    // larger than the room.
    QSize Within(QSize content) const;
};

}  // namespace manager
