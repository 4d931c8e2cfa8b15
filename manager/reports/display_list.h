#pragma once
// What one page shows, as the layout pass leaves it in the spool: texts, lines and
// pictures at their places on the page (twips from the paper's top left corner). Field
// codes ("%p", "%P", "%d") and the sums printed above their rows are filled in when the
// page is painted.

#include <QBuffer>
#include <QByteArray>
#include <QDataStream>
#include <QRect>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "manager/reports/report_layout.h"

namespace manager::reports {

struct CDisplayItem {
    enum class Kind : quint8 { Text = 0, Line = 1, Image = 2 };
    // Where a late value lies in the spool (0: none); then the text is that value. It is
    // the first field of a written item, so the pass can fill it in afterwards.
    uint64_t lateValue = 0;
    Kind kind = Kind::Text;
    QRect rect;
    CAlign align = CAlign::Left;
    // Texts: how wide, from the box's left edge, the text may print (the run's period and
    // limit texts, up to the next control on their line); 0: its box's width.
    qint32 room = 0;
    bool fieldCodes = false;  // "%p", "%P", "%d" to fill in
    bool topRight = false;    // images: at the box's top right corner
    CFontSpec font;
    QString text;  // texts: the text; images: the image control's name
};

// Builds one page's bytes, item after item.
class CPageWriter {
public:
    CPageWriter();
    // Appends an item; returns where its late value field lies in the page's bytes.
    qint64 Append(const CDisplayItem& item);
    // Fills in the late value field of an item of this page.
    void SetLateValue(qint64 position, uint64_t value);
    // The page's bytes; the writer starts a new page.
    QByteArray Take();

private:
    QByteArray bytes_;
    std::unique_ptr<QBuffer> buffer_;
    QDataStream out_;
};

// The 8 bytes of a late value field as they are written (big-endian, as QDataStream's).
void EncodeLateValue(uint64_t value, unsigned char (&bytes)[8]);
// The items of a page's bytes; a damaged page gives the items before the damage.
std::vector<CDisplayItem> ReadItems(const QByteArray& page);

}  // namespace manager::reports
