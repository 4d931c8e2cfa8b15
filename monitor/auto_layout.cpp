/*
 * Places controls in rows from left to right. Next gives a position, starting a new row when
 * needed. Placed then advances x by the control's width and keeps the lowest item bottom. Calls
 * must pair Next then Placed per record, since Placed stores the address that the following Next
 * compares.
 */
#include "monitor/auto_layout.h"

#include <algorithm>
#include <cstdlib>

namespace monitor {
namespace {

constexpr int kStart = 5;
constexpr int kGap = 5;
constexpr int kRowGap = 10;
constexpr int kRoomNeeded = 50;
constexpr double kScreenShare = 0.98;
constexpr uint32_t kTopDigit = 0xF000;
constexpr int kItemMargins = 10;

}  // namespace

QPoint CAutoLayout::Next(uint32_t address) {
    // Only the bits masked by 0xF000 count: 0x1234 after 0x1FFF stays on the row, 0x2000 after it
    // starts a new one. A previous address of 0 never breaks the row.
    if (previous_ && *previous_ != 0 && ((*previous_ ^ address) & kTopDigit)) NewRow();
    // With a 1000-pixel screen the limit is 980, so a new row begins once x exceeds 930.
    if (x_ + kRoomNeeded > kScreenShare * screenWidth_) NewRow();
    return {x_, y_};
}

void CAutoLayout::Placed(uint32_t address, int controlWidth, int itemBottom) {
    lowest_ = std::max(lowest_, itemBottom);
    x_ += controlWidth + kGap;
    previous_ = address;
}

void CAutoLayout::NewRow() {
    // Example: y 5 with a lowest item bottom of 60 gives a new row at 60; with no item below 15,
    // it gives 15.
    y_ = std::max(y_ + kRowGap, lowest_);
    x_ = kStart;
}

std::vector<QPoint> AutoLayoutPositions(const std::vector<LayoutRecord>& records,
                                        const std::vector<QSize>& controlSizes, int screenWidth) {
    CAutoLayout layout(screenWidth);
    std::vector<QPoint> positions;
    for (size_t i = 0; i < records.size(); ++i) {
        const uint32_t address = RecordAddress(records[i]);
        const QPoint at = layout.Next(address);
        // A control that could not be made leaves its item without size.
        const QSize size = i < controlSizes.size() ? controlSizes[i] : QSize(0, 0);
        // An empty size adds no height, so it does not push the next row down.
        const int itemHeight = size.isEmpty() ? 0 : size.height() + kItemMargins;
        layout.Placed(address, size.width(), at.y() + itemHeight);
        positions.push_back(at);
    }
    return positions;
}

uint32_t RecordAddress(const LayoutRecord& record) {
    // Parsing stops at the first non-hex character; a text with no hex digits gives 0.
    return static_cast<uint32_t>(std::strtoul(record.address.c_str(), nullptr, 16));
}

uint32_t RecordPoint(const LayoutRecord& record) {
    return static_cast<uint32_t>(std::strtoul(record.subIndex.c_str(), nullptr, 0));
}

}  // namespace monitor
