// The automatic layout of the plug-and-play and warning modes: the controls
// in record order, in rows from (5, 5). A row ends where the module's address
// changes in its top hexadecimal digit (never after a service library's
// record, address 0) and where the next control would start beyond 98 % of
// the screen's width; the next row starts 10 pixels below the last one, or
// below the lowest item so far when that lies further down.
#pragma once

#include <QPoint>
#include <QSize>
#include <cstdint>
#include <optional>
#include <vector>

#include "monitor/layout_record.h"

namespace monitor {

class CAutoLayout {
public:
    explicit CAutoLayout(int screenWidth) : screenWidth_(screenWidth) {}
    // Where the control of a module at this address goes.
    QPoint Next(uint32_t address);
    // The control just placed: its width, and the bottom edge of its item's window.
    void Placed(uint32_t address, int controlWidth, int itemBottom);

private:
    void NewRow();

    int screenWidth_;
    int x_ = 5;
    int y_ = 5;
    int lowest_ = 0;
    std::optional<uint32_t> previous_;
};

// The positions of the records' controls, given each control's size (the
// item windows are 10 pixels larger; a size of 0 x 0 is an item without control).
std::vector<QPoint> AutoLayoutPositions(const std::vector<LayoutRecord>& records,
                                        const std::vector<QSize>& controlSizes, int screenWidth);

// A record's texts as numbers: the address is hexadecimal, the point C
// notation (decimal, 0x hexadecimal, leading-0 octal).
uint32_t RecordAddress(const LayoutRecord& record);
uint32_t RecordPoint(const LayoutRecord& record);

}  // namespace monitor
