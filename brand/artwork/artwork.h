#pragma once
// Drawing helpers of the build-time artwork generators (the brand library's pictures and
// the manager's): a small RGB canvas, the drop shapes of the brand, the main icon, and
// writers of BMP and ICO files.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/bytes/little_endian.h"

namespace brand_artwork {

struct Rgb {
    uint8_t r, g, b;
};

inline Rgb Mix(Rgb a, Rgb b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    auto ch = [t](uint8_t x, uint8_t y) {
        return static_cast<uint8_t>(std::lround(x + (y - x) * t));
    };
    return {ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b)};
}

class Canvas {
public:
    Canvas(int w, int h) : w_(w), h_(h), px_(static_cast<size_t>(w) * h) {}
    int Width() const { return w_; }
    int Height() const { return h_; }
    Rgb& At(int x, int y) { return px_[static_cast<size_t>(y) * w_ + x]; }
    Rgb At(int x, int y) const { return px_[static_cast<size_t>(y) * w_ + x]; }

    // Blends `c` over every pixel whose centre lies inside the shape.
    template <typename Inside>
    void Fill(Rgb c, double alpha, Inside inside) {
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x)
                if (inside(x + 0.5, y + 0.5)) At(x, y) = Mix(At(x, y), c, alpha);
    }

private:
    int w_, h_;
    std::vector<Rgb> px_;
};

// A drop of fluid: a circle with a pointed top, centre (cx, cy), radius r.
inline bool InDrop(double x, double y, double cx, double cy, double r) {
    double dx = x - cx, dy = y - cy;
    if (dx * dx + dy * dy <= r * r) return true;
    double tipY = cy - 2.2 * r;
    if (y < tipY || y > cy) return false;
    double half = r * (y - tipY) / (cy - tipY) * 0.92;
    return std::abs(dx) <= half;
}

inline bool InRing(double x, double y, double cx, double cy, double r0, double r1) {
    double d = std::hypot(x - cx, y - cy);
    return d >= r0 && d <= r1;
}

// The standard 16-colour palette of icons.
inline const Rgb kVga16[16] = {
    {0x00, 0x00, 0x00}, {0x80, 0x00, 0x00}, {0x00, 0x80, 0x00}, {0x80, 0x80, 0x00},
    {0x00, 0x00, 0x80}, {0x80, 0x00, 0x80}, {0x00, 0x80, 0x80}, {0xC0, 0xC0, 0xC0},
    {0x80, 0x80, 0x80}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0xFF, 0xFF, 0x00},
    {0x00, 0x00, 0xFF}, {0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}};

// Main icon, 32 x 32 in palette indices; -1 is transparent.
inline std::vector<int> IconIndices() {
    std::vector<int> idx(32 * 32, -1);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            double px = x + 0.5, py = y + 0.5;
            int& v = idx[y * 32 + x];
            if (InDrop(px, py, 16, 20.5, 10.5)) v = 4;          // navy rim
            if (InDrop(px, py, 16, 20.5, 9.0)) v = 12;          // blue body
            if (InDrop(px, py, 12.5, 19.5, 3.0)) v = 14;        // aqua highlight
            if (std::hypot(px - 12, py - 18.5) <= 1.2) v = 15;  // white glint
            if (y >= 29 && x >= 9 && x < 23) v = 8;             // grey base line
        }
    return idx;
}


inline void PutInfoHeader(std::vector<uint8_t>& out, int w, int h, int bpp, uint32_t imageSize,
                          uint32_t colours) {
    platform::AppendLe32(out, 40);
    platform::AppendLe32(out, static_cast<uint32_t>(w));
    platform::AppendLe32(out, static_cast<uint32_t>(h));
    platform::AppendLe16(out, 1);
    platform::AppendLe16(out, static_cast<uint32_t>(bpp));
    platform::AppendLe32(out, 0);  // uncompressed
    platform::AppendLe32(out, imageSize);
    platform::AppendLe32(out, 2835);  // 72 dpi
    platform::AppendLe32(out, 2835);
    platform::AppendLe32(out, colours);
    platform::AppendLe32(out, 0);
}

// A complete 24-bit BMP file, rows bottom-up.
inline std::vector<uint8_t> Bmp24(const Canvas& c) {
    const uint32_t stride = (static_cast<uint32_t>(c.Width()) * 24 + 31) / 32 * 4;
    const uint32_t imageSize = stride * c.Height();
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    platform::AppendLe32(out, 54 + imageSize);
    platform::AppendLe32(out, 0);
    platform::AppendLe32(out, 54);
    PutInfoHeader(out, c.Width(), c.Height(), 24, imageSize, 0);
    for (int y = c.Height() - 1; y >= 0; --y) {
        for (int x = 0; x < c.Width(); ++x) {
            Rgb p = c.At(x, y);
            out.push_back(p.b);
            out.push_back(p.g);
            out.push_back(p.r);
        }
        for (uint32_t pad = static_cast<uint32_t>(c.Width()) * 3; pad < stride; ++pad)
            out.push_back(0);
    }
    return out;
}

// A complete ".ico" file: one 32 x 32, 16-colour image with its transparency mask.
inline std::vector<uint8_t> IcoFile(const std::vector<int>& idx) {
    const uint32_t xorSize = 32 * 16, andSize = 32 * 4;
    const uint32_t imageBytes = 40 + 16 * 4 + xorSize + andSize;
    std::vector<uint8_t> out;
    platform::AppendLe16(out, 0);  // reserved
    platform::AppendLe16(out, 1);  // icon
    platform::AppendLe16(out, 1);  // one image
    out.insert(out.end(), {32, 32, 16, 0});
    platform::AppendLe16(out, 1);  // planes
    platform::AppendLe16(out, 4);  // bits per pixel
    platform::AppendLe32(out, imageBytes);
    platform::AppendLe32(out, 22);  // offset of the image
    PutInfoHeader(out, 32, 64, 4, xorSize + andSize, 0);
    for (const Rgb& p : kVga16) out.insert(out.end(), {p.b, p.g, p.r, 0});
    for (int y = 31; y >= 0; --y)
        for (int x = 0; x < 32; x += 2) {
            int a = std::max(idx[y * 32 + x], 0), b = std::max(idx[y * 32 + x + 1], 0);
            out.push_back(static_cast<uint8_t>(a << 4 | b));
        }
    for (int y = 31; y >= 0; --y)
        for (int x = 0; x < 32; x += 8) {
            uint8_t bits = 0;
            for (int k = 0; k < 8; ++k)
                if (idx[y * 32 + x + k] < 0) bits |= static_cast<uint8_t>(0x80 >> k);
            out.push_back(bits);
        }
    return out;
}

}  // namespace brand_artwork
