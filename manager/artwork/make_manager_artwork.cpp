// Build-time generator of the database manager's pictures.
//
// Writes the icon "Company.ico" into the program folder (the brand's main icon) and, beside
// the manager, the background of its fixed-size main window "Background.bmp", the
// scalable background of a sizable one "Background.svg" and the about box's logo
// "Aboutlogo.bmp".
//
// Usage: make_manager_artwork <program folder> <manager folder>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "brand/artwork/artwork.h"

namespace {

using namespace brand_artwork;

// The workshop's colours: a pale steel-blue floor, an amber oil drop.
const Rgb kSkyTop{0xF1, 0xF4, 0xF7}, kSkyBottom{0xC9, 0xD6, 0xE3};
const Rgb kOil{0xC8, 0x8A, 0x1E}, kOilDark{0x7A, 0x4E, 0x0C}, kShine{0xFF, 0xF4, 0xD6};

// A 420×210 picture. Each pixel starts from a vertical gradient. Where x−y is a multiple of 18,
// the pixel is lightened 30% toward white, which draws diagonal stripes.
Canvas MainBackground() {
    Canvas c(420, 210);
    for (int y = 0; y < c.Height(); ++y)
        for (int x = 0; x < c.Width(); ++x) {
            // Dividing by Height−1 = 209 gives 0 on row 0 and 1 on row 209, so both end colours
            // are reached exactly.
            Rgb p = Mix(kSkyTop, kSkyBottom, static_cast<double>(y) / (c.Height() - 1));
            // x−y can be negative. C++ keeps the remainder's sign, but the test against 0 still
            // matches every multiple of 18 on both sides.
            if ((x - y) % 18 == 0) p = Mix(p, Rgb{0xFF, 0xFF, 0xFF}, 0.30);
            c.At(x, y) = p;
        }
    // Three rings around (330,132) with inner radii 34, 50 and 66, each 5 wide. Their opacity
    // drops from 0.28 through 0.22 to 0.16 moving outward.
    for (int i = 0; i < 3; ++i) {
        const double r0 = 34.0 + i * 16.0;
        c.Fill({0xA7, 0xBA, 0xCE}, 0.28 - i * 0.06,
               [r0](double x, double y) { return InRing(x, y, 330, 132, r0, r0 + 5); });
    }
    // The dark drop is 3 larger than the oil drop drawn after it, which leaves a 3-wide dark rim.
    // The shine comes last, up and to the left of the drop's centre.
    c.Fill(kOilDark, 0.85, [](double x, double y) { return InDrop(x, y, 330, 140, 27); });
    c.Fill(kOil, 0.95, [](double x, double y) { return InDrop(x, y, 330, 140, 24); });
    c.Fill(kShine, 0.55, [](double x, double y) { return InDrop(x, y, 321, 133, 7); });
    // A thin line across the whole width, covering rows 198 to 200.
    c.Fill({0x6E, 0x8C, 0xAD}, 0.45, [](double, double y) { return y >= 198 && y < 201; });
    return c;
}

Canvas AboutLogo() {
    // 95 is Height−1 for this 96-high logo, so the gradient ends exactly on the last row.
    Canvas c(72, 96);
    for (int y = 0; y < c.Height(); ++y)
        for (int x = 0; x < c.Width(); ++x)
            c.At(x, y) = Mix(kSkyTop, kSkyBottom, static_cast<double>(y) / 95);
    c.Fill(kOilDark, 0.90, [](double x, double y) { return InDrop(x, y, 36, 60, 26); });
    c.Fill(kOil, 1.0, [](double x, double y) { return InDrop(x, y, 36, 60, 23); });
    c.Fill(kShine, 0.60, [](double x, double y) { return InDrop(x, y, 28, 54, 7); });
    return c;
}

// The same scene as the bitmap, drawn to scale with the window.
std::string MainBackgroundSvg() {
    // Its radii are the bitmap rings' midlines (34+2.5 and so on) with a 5-wide stroke.
    // preserveAspectRatio="none" lets the scene stretch to any window shape.
    return R"svg(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="420" height="210" viewBox="0 0 420 210" preserveAspectRatio="none">
  <defs>
    <linearGradient id="sky" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#F1F4F7"/>
      <stop offset="1" stop-color="#C9D6E3"/>
    </linearGradient>
  </defs>
  <rect width="420" height="210" fill="url(#sky)"/>
  <g fill="none" stroke="#A7BACE" stroke-width="5">
    <circle cx="330" cy="132" r="36.5" stroke-opacity="0.28"/>
    <circle cx="330" cy="132" r="52.5" stroke-opacity="0.22"/>
    <circle cx="330" cy="132" r="68.5" stroke-opacity="0.16"/>
  </g>
  <path d="M330 80.6 C322 100 303 118 303 140 A27 27 0 0 0 357 140 C357 118 338 100 330 80.6 Z" fill="#7A4E0C"/>
  <path d="M330 87.2 C323 104 306 120 306 140 A24 24 0 0 0 354 140 C354 120 337 104 330 87.2 Z" fill="#C88A1E"/>
  <ellipse cx="321" cy="133" rx="6" ry="8" fill="#FFF4D6" fill-opacity="0.55"/>
  <rect y="198" width="420" height="3" fill="#6E8CAD" fill-opacity="0.45"/>
</svg>
)svg";
}

// Truncates any existing file. The stream is checked after close, so a failure while flushing on
// close is reported too.
bool WriteFile(const std::string& path, const void* data, size_t size) {
    std::ofstream os(path, std::ios::binary | std::ios::trunc);
    os.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    os.close();
    if (!os) std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return static_cast<bool>(os);
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    return WriteFile(path, bytes.data(), bytes.size());
}

}  // namespace

// Exits with 2 on wrong usage. The && chain stops at the first failed write and the program
// returns 1, so the files after it are not written.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <program folder> <manager folder>\n", argv[0]);
        return 2;
    }
    const std::string program = argv[1], manager = argv[2];
    const std::string svg = MainBackgroundSvg();
    const bool ok = WriteBytes(program + "/Company.ico", IcoFile(IconIndices())) &&
                    WriteBytes(manager + "/Background.bmp", Bmp24(MainBackground())) &&
                    WriteFile(manager + "/Background.svg", svg.data(), svg.size()) &&
                    WriteBytes(manager + "/Aboutlogo.bmp", Bmp24(AboutLogo()));
    return ok ? 0 : 1;
}
