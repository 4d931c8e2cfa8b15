// Build-time generator of the brand pictures.
//
// Draws the two default backgrounds, the main icon and the icon file, and writes them as
// byte arrays into one C++ source that the brand library compiles in. Keeping the
// artwork as code (rather than binary files in the tree) keeps the repository small and
// lets anyone change the brand by editing colours and shapes here.
//
// Usage: make_brand_artwork <output.cpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Rgb {
    uint8_t r, g, b;
};

Rgb Mix(Rgb a, Rgb b, double t) {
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
bool InDrop(double x, double y, double cx, double cy, double r) {
    double dx = x - cx, dy = y - cy;
    if (dx * dx + dy * dy <= r * r) return true;
    double tipY = cy - 2.2 * r;
    if (y < tipY || y > cy) return false;
    double half = r * (y - tipY) / (cy - tipY) * 0.92;
    return std::abs(dx) <= half;
}

bool InRing(double x, double y, double cx, double cy, double r0, double r1) {
    double d = std::hypot(x - cx, y - cy);
    return d >= r0 && d <= r1;
}

// Default background: cool grey-blue gradient, fine diagonal texture, a large pale drop.
Canvas MonitorBackground() {
    Canvas c(290, 222);
    const Rgb top{0xEC, 0xF1, 0xF6}, bottom{0xC6, 0xD4, 0xE2};
    for (int y = 0; y < c.Height(); ++y)
        for (int x = 0; x < c.Width(); ++x) {
            Rgb p = Mix(top, bottom, static_cast<double>(y) / (c.Height() - 1));
            if ((x + y) % 14 == 0) p = Mix(p, Rgb{0xFF, 0xFF, 0xFF}, 0.35);
            c.At(x, y) = p;
        }
    c.Fill({0x9F, 0xB7, 0xD0}, 0.45, [](double x, double y) { return InDrop(x, y, 222, 150, 42); });
    c.Fill({0xFF, 0xFF, 0xFF}, 0.40, [](double x, double y) { return InDrop(x, y, 209, 146, 11); });
    c.Fill({0x6E, 0x8C, 0xAD}, 0.55, [](double, double y) { return y >= 212 && y < 215; });
    c.Fill({0x6E, 0x8C, 0xAD}, 0.25, [](double, double y) { return y >= 217 && y < 218; });
    return c;
}

// Engine window background: warm-to-cool horizontal gradient with rings and a drop.
Canvas EngineBackground() {
    Canvas c(230, 175);
    const Rgb left{0xF6, 0xF3, 0xEA}, right{0xD5, 0xE1, 0xEB};
    for (int y = 0; y < c.Height(); ++y)
        for (int x = 0; x < c.Width(); ++x)
            c.At(x, y) = Mix(left, right, static_cast<double>(x) / (c.Width() - 1));
    for (int i = 0; i < 4; ++i) {
        double r0 = 28.0 + i * 14.0;
        c.Fill({0xA9, 0xBE, 0xD2}, 0.30 - i * 0.05,
               [r0](double x, double y) { return InRing(x, y, 178, 118, r0, r0 + 6); });
    }
    c.Fill({0x5F, 0x86, 0xAE}, 0.60, [](double x, double y) { return InDrop(x, y, 178, 126, 17); });
    c.Fill({0xFF, 0xFF, 0xFF}, 0.45, [](double x, double y) { return InDrop(x, y, 172, 123, 5); });
    return c;
}

// The standard 16-colour palette of icons.
const Rgb kVga16[16] = {
    {0x00, 0x00, 0x00}, {0x80, 0x00, 0x00}, {0x00, 0x80, 0x00}, {0x80, 0x80, 0x00},
    {0x00, 0x00, 0x80}, {0x80, 0x00, 0x80}, {0x00, 0x80, 0x80}, {0xC0, 0xC0, 0xC0},
    {0x80, 0x80, 0x80}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0xFF, 0xFF, 0x00},
    {0x00, 0x00, 0xFF}, {0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}};

// Main icon, 32 x 32 in palette indices; -1 is transparent.
std::vector<int> IconIndices() {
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

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

void PutInfoHeader(std::vector<uint8_t>& out, int w, int h, int bpp, uint32_t imageSize,
                   uint32_t colours) {
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(w));
    Put32(out, static_cast<uint32_t>(h));
    Put16(out, 1);
    Put16(out, static_cast<uint32_t>(bpp));
    Put32(out, 0);  // uncompressed
    Put32(out, imageSize);
    Put32(out, 2835);  // 72 dpi
    Put32(out, 2835);
    Put32(out, colours);
    Put32(out, 0);
}

// A complete 24-bit BMP file, rows bottom-up.
std::vector<uint8_t> Bmp24(const Canvas& c) {
    const uint32_t stride = (static_cast<uint32_t>(c.Width()) * 24 + 31) / 32 * 4;
    const uint32_t imageSize = stride * c.Height();
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    Put32(out, 54 + imageSize);
    Put32(out, 0);
    Put32(out, 54);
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
std::vector<uint8_t> IcoFile(const std::vector<int>& idx) {
    const uint32_t xorSize = 32 * 16, andSize = 32 * 4;
    const uint32_t imageBytes = 40 + 16 * 4 + xorSize + andSize;
    std::vector<uint8_t> out;
    Put16(out, 0);  // reserved
    Put16(out, 1);  // icon
    Put16(out, 1);  // one image
    out.insert(out.end(), {32, 32, 16, 0});
    Put16(out, 1);  // planes
    Put16(out, 4);  // bits per pixel
    Put32(out, imageBytes);
    Put32(out, 22);  // offset of the image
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

// The main icon as 32 x 32 ARGB words (0xAARRGGBB, little-endian), top row first.
std::vector<uint8_t> IconArgb(const std::vector<int>& idx) {
    std::vector<uint8_t> out;
    for (int i : idx) {
        Rgb p = i < 0 ? Rgb{0, 0, 0} : kVga16[i];
        uint32_t a = i < 0 ? 0 : 0xFF;
        Put32(out, a << 24 | uint32_t{p.r} << 16 | uint32_t{p.g} << 8 | p.b);
    }
    return out;
}

void WriteArray(std::ofstream& os, const std::string& name, const std::vector<uint8_t>& data) {
    os << "alignas(4) const unsigned char " << name << "[" << data.size() << "] = {\n";
    for (size_t i = 0; i < data.size(); ++i) {
        os << static_cast<unsigned>(data[i]) << (i + 1 < data.size() ? "," : "");
        if (i % 32 == 31) os << '\n';
    }
    os << "};\n\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.cpp>\n", argv[0]);
        return 2;
    }
    const std::vector<int> icon = IconIndices();
    std::ofstream os(argv[1], std::ios::binary | std::ios::trunc);
    os << "// Generated by make_brand_artwork at build time. Do not edit.\n"
          "#include \"brand/brand_resources.h\"\n\n"
          "namespace brand {\nnamespace {\n\n";
    WriteArray(os, "kMonitorBackground", Bmp24(MonitorBackground()));
    WriteArray(os, "kEngineBackground", Bmp24(EngineBackground()));
    WriteArray(os, "kMainIconArgb", IconArgb(icon));
    WriteArray(os, "kIconFile", IcoFile(icon));
    os << "}  // namespace\n\n"
          "const ResourceEntry kResources[] = {\n"
          "    {kResBackgroundMain, kResTypeBackground, kMonitorBackground, sizeof "
          "kMonitorBackground},\n"
          "    {kResBackgroundEngine, kResTypeBackground, kEngineBackground, sizeof "
          "kEngineBackground},\n"
          "    {kResMainIcon, kResTypeIconImage, kMainIconArgb, sizeof kMainIconArgb},\n"
          "    {kResIconFile, kResTypeFile, kIconFile, sizeof kIconFile},\n"
          "};\n"
          "const size_t kResourceCount = sizeof kResources / sizeof kResources[0];\n\n"
          "}  // namespace brand\n";
    os.close();
    if (!os) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
