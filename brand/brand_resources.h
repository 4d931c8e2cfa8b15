// The brand library's embedded resources (internal to brand.so).
//
// The pictures are generated at build time (brand/artwork/make_brand_artwork.cpp) and
// compiled in; resources are found by number and type as the callers name them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace brand {

inline constexpr int kResBackgroundMain = 5000;    // 24-bit BMP file, 290 x 222
inline constexpr int kResBackgroundEngine = 5002;  // 24-bit BMP file, 230 x 175
inline constexpr int kResMainIcon = 5001;          // 32 x 32 ARGB words, top row first
inline constexpr int kResIconFile = 104;           // complete ".ico" file of the same icon

inline constexpr const char* kResTypeBackground = "BACKGROUND";
inline constexpr const char* kResTypeFile = "FILE";
inline constexpr const char* kResTypeIconImage = "ICON";

inline constexpr int kMainIconSize = 32;

struct ResourceEntry {
    int id;
    const char* type;
    const unsigned char* data;
    size_t size;
};

extern const ResourceEntry kResources[];
extern const size_t kResourceCount;

// The bytes of resource (id, type), type compared without regard to case as resource
// types are; empty when there is no such resource.
std::span<const uint8_t> FindBrandResource(int id, std::string_view type);

}  // namespace brand
