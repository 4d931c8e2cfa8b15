// The default pictures and the main icon of the brand.

#include <strings.h>

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <cstring>

#include "brand/brand.h"
#include "brand/brand_resources.h"
#include "brand/dib.h"

namespace brand {

// Linear scan of the generated table; the lengths must match first, so strncasecmp over
// type.size() bytes compares whole names, e.g. "background" finds "BACKGROUND" but "BACK" does
// not.
std::span<const uint8_t> FindBrandResource(int id, std::string_view type) {
    for (size_t i = 0; i < kResourceCount; ++i) {
        const ResourceEntry& r = kResources[i];
        if (r.id == id && std::strlen(r.type) == type.size() &&
            ::strncasecmp(r.type, type.data(), type.size()) == 0)
            return {r.data, r.size};
    }
    return {};
}

}  // namespace brand

extern "C" {

void BrandGetDefaultBackground(CDib* dib) {
    if (dib) dib->ReadFromResource(brand::kResBackgroundMain, brand::kResTypeBackground);
}

void BrandGetDefaultEngineBackground(CDib* dib) {
    if (dib) dib->ReadFromResource(brand::kResBackgroundEngine, brand::kResTypeBackground);
}

// Reads the same resource as BrandGetDefaultBackground, so both give the same picture.
void BrandGetDefaultVistraBackground(CDib* dib) {
    if (dib) dib->ReadFromResource(brand::kResBackgroundMain, brand::kResTypeBackground);
}

QIcon* BrandLoadMainIcon(void) {
    // Pixmaps exist only in a GUI application; elsewhere there is no icon to give.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
    const std::span<const uint8_t> argb =
        brand::FindBrandResource(brand::kResMainIcon, brand::kResTypeIconImage);
    constexpr int n = brand::kMainIconSize;
    // The resource must hold exactly n * n four-byte words (32 * 32 * 4 = 4096 bytes); any other
    // size gives no icon rather than reading past the data.
    if (argb.size() != size_t{n} * n * 4) return nullptr;
    QImage image(n, n, QImage::Format_ARGB32);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const uint8_t* p = argb.data() + (size_t(y) * n + x) * 4;
            // Each word is stored little-endian 0xAARRGGBB, so its bytes come as blue, green, red,
            // alpha; alpha 0 keeps transparent pixels clear.
            image.setPixel(x, y, qRgba(p[2], p[1], p[0], p[3]));
        }
    try {
        return new QIcon(QPixmap::fromImage(image));
    } catch (...) {
        return nullptr;  // no exception crosses a C export
    }
}

}  // extern "C"
