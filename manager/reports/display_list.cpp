/*
 * Serializes a page's display items into a byte array with QDataStream and reads them back.
 * CPageWriter appends items to an in-memory buffer and returns each item's offset, so its leading
 * 64-bit late value can be overwritten in place once it is known. Take hands over the page and
 * starts an empty one. ReadItems decodes items until the stream ends or goes bad.
 */
#include "manager/reports/display_list.h"

#include <QBuffer>

namespace manager::reports {
namespace {

// Writer and reader fix the same stream version so that their encodings agree.
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_0;

}  // namespace

CPageWriter::CPageWriter() {
    out_.setVersion(kStreamVersion);
    Take();
}

QByteArray CPageWriter::Take() {
    // The old QBuffer still points at bytes_, so it is detached from the stream and replaced
    // before bytes_ is reused. The constructor calls Take to set up the first page.
    QByteArray page = std::move(bytes_);
    bytes_ = QByteArray();
    out_.setDevice(nullptr);
    buffer_ = std::make_unique<QBuffer>(&bytes_);
    buffer_->open(QIODevice::WriteOnly);
    out_.setDevice(buffer_.get());
    return page;
}

qint64 CPageWriter::Append(const CDisplayItem& item) {
    // The late value is written first, so this position is where its 8 bytes begin.
    const qint64 at = buffer_->pos();
    out_ << quint64(item.lateValue) << quint8(item.kind) << qint32(item.rect.x())
         << qint32(item.rect.y()) << qint32(item.rect.width()) << qint32(item.rect.height())
         << quint8(item.align) << item.room << item.fieldCodes << item.topRight
         << QString::fromStdString(item.font.family) << item.font.points << item.font.bold
         << item.font.italic << item.text;
    return at;
}

void CPageWriter::SetLateValue(qint64 position, uint64_t value) {
    unsigned char bytes[8];
    EncodeLateValue(value, bytes);
    // position must come from Append on the current page. The bytes are overwritten directly in
    // bytes_, in the stream's byte order.
    for (int i = 0; i < 8; ++i) bytes_[position + i] = static_cast<char>(bytes[i]);
}

void EncodeLateValue(uint64_t value, unsigned char (&bytes)[8]) {
    // Most significant byte first: 0x0102 gives 00 00 00 00 00 00 01 02.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * (7 - i)));
}

std::vector<CDisplayItem> ReadItems(const QByteArray& page) {
    std::vector<CDisplayItem> items;
    QDataStream in(page);
    in.setVersion(kStreamVersion);
    while (!in.atEnd()) {
        CDisplayItem item;
        quint64 lateValue = 0;
        quint8 kind = 0, align = 0;
        qint32 x = 0, y = 0, w = 0, h = 0;
        QString family;
        in >> lateValue >> kind >> x >> y >> w >> h >> align >> item.room >> item.fieldCodes >>
            item.topRight >> family >> item.font.points >> item.font.bold >> item.font.italic >>
            item.text;
        // A short read, or a kind or alignment beyond the enums' values, ends the reading and
        // drops the item read so far.
        if (in.status() != QDataStream::Ok || kind > 2 || align > 2) break;
        item.lateValue = lateValue;
        item.kind = static_cast<CDisplayItem::Kind>(kind);
        item.align = static_cast<CAlign>(align);
        item.rect = QRect(x, y, w, h);
        item.font.family = family.toStdString();
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace manager::reports
