// The worked layout file: a document of two items (a printer-module control
// with its class record as its state, and a tank control without state) on a
// 2 x 2 picture, byte for byte as the archive lays it out.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace monitor_test {

class CBytes {
public:
    CBytes& Hex(std::initializer_list<int> bytes) {
        for (int b : bytes) bytes_.push_back(static_cast<uint8_t>(b));
        return *this;
    }
    CBytes& Text(const std::string& text) {
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        return *this;
    }
    // An archive string: its one-byte length, then its characters.
    CBytes& String(const std::string& text) {
        bytes_.push_back(static_cast<uint8_t>(text.size()));
        return Text(text);
    }
    CBytes& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    CBytes& Append(const std::vector<uint8_t>& more) {
        bytes_.insert(bytes_.end(), more.begin(), more.end());
        return *this;
    }
    const std::vector<uint8_t>& Get() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

inline constexpr char kPrinterClsid[] = "{57604646-3DE0-4d97-AACB-2B9869D02C0D}";
inline constexpr char kTankClsid[] = "{F3B0C9E5-374C-11D6-8E49-0010A4F2282F}";

// The document's class tag and the window, layout size and mode.
inline std::vector<uint8_t> WorkedHead() {
    return CBytes()
        .Hex({0xFF, 0xFF, 0x00, 0x00, 0x0B, 0x00})
        .Text("CVistra2Doc")
        .U32(100)
        .U32(80)
        .U32(400)
        .U32(400)
        .U32(1)
        .Get();
}

// The two items: the count, then each object with its record.
inline std::vector<uint8_t> WorkedItems() {
    return CBytes()
        .Hex({0x02, 0x00})
        .Hex({0xFF, 0xFF, 0x00, 0x00, 0x06, 0x00})
        .Text("CGoOcx")
        .U32(16)
        .String("QA410")
        .String("Base")
        .String(kPrinterClsid)
        .U32(5)
        .U32(5)
        .U32(0x2000)
        .U32(0)
        .String("")
        .Hex({0xFF, 0xFF, 0x00, 0x00, 0x0A, 0x00})
        .Text("CQA410Ctrl")
        .Hex({0x02, 0x80})
        .U32(0)
        .String("QA410")
        .String("Tank1")
        .String(kTankClsid)
        .U32(50)
        .U32(5)
        .U32(0x2000)
        .U32(0)
        .String("")
        .Get();
}

// A 2 x 2 picture of 24 bits per pixel, rows of 8 bytes.
inline std::vector<uint8_t> WorkedPicture() {
    return CBytes()
        .Hex({0x42, 0x4D, 0x46, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x00, 0x00, 0x00})
        .Hex({0x28, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
              0x01, 0x00, 0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00})
        .Hex({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
              0x00, 0x00})
        .Hex({0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00,
              0x00, 0x00})
        .Get();
}

// A layout of the given window position and size (tiled background) whose
// items, one control of the class each, stand at the points given, without
// state; the worked file's picture.
inline std::vector<uint8_t> LayoutFile(int x, int y, int width, int height,
                                       const std::string& clsid,
                                       const std::vector<std::pair<int, int>>& items) {
    CBytes file;
    file.Hex({0xFF, 0xFF, 0x00, 0x00, 0x0B, 0x00})
        .Text("CVistra2Doc")
        .U32(static_cast<uint32_t>(x))
        .U32(static_cast<uint32_t>(y))
        .U32(static_cast<uint32_t>(width))
        .U32(static_cast<uint32_t>(height))
        .U32(1)
        .Hex({static_cast<int>(items.size()), 0x00});
    for (size_t i = 0; i < items.size(); ++i) {
        if (i == 0)
            file.Hex({0xFF, 0xFF, 0x00, 0x00, 0x06, 0x00}).Text("CGoOcx");
        else
            file.Hex({0x02, 0x80});  // the class CGoOcx again
        file.U32(0)
            .String("T")
            .String("Item" + std::to_string(i + 1))
            .String(clsid)
            .U32(static_cast<uint32_t>(items[i].first))
            .U32(static_cast<uint32_t>(items[i].second))
            .U32(0x1000)
            .U32(0)
            .String("");
    }
    return file.Append(WorkedPicture()).Get();
}

// The whole file: 282 bytes.
inline std::vector<uint8_t> WorkedLayout() {
    return CBytes().Append(WorkedHead()).Append(WorkedItems()).Append(WorkedPicture()).Get();
}

// The printer class's state: its class record.
inline std::vector<uint8_t> PrinterBlob() {
    return CBytes().Hex({0xFF, 0xFF, 0x00, 0x00, 0x0A, 0x00}).Text("CQA410Ctrl").Get();
}

}  // namespace monitor_test
