// The fixed brand texts, the system INI path and the manager's string entry points.

#include <cstdlib>
#include <cstring>
#include <string>

#include "brand/brand.h"
#include "brand/brand_app.h"
#include "brand/brand_resources.h"
#include "platform/fs/paths.h"

namespace {

constexpr const char kCompanyName[] = "Tessaro AB";
constexpr const char kProductGroupName[] = "Vantor";
constexpr const char kEngineName[] = "Vantor Engine";
constexpr const char kIniFileName[] = "Vantoris.ini";
constexpr const char kOdbcKeyOnly[] = "VantorDB";
constexpr const char kOdbcKey[] = "ODBC;DSN=VantorDB";
constexpr uint32_t kSystemIndex = 1;

// A new malloc'ed copy for the manager, which frees it; nullptr only when out of memory.
char* NewString(const char* text) {
    size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

}  // namespace

extern "C" {

const char* BrandGetCompanyName(void) {
    return kCompanyName;
}
const char* BrandGetProductGroupName(void) {
    return kProductGroupName;
}
const char* BrandGetEngineName(void) {
    return kEngineName;
}
const char* BrandGetINIFileNameOnly(void) {
    return kIniFileName;
}
const char* BrandGetODBCKey(void) {
    return kOdbcKey;
}
const char* BrandGetODBCKeyOnly(void) {
    return kOdbcKeyOnly;
}
uint32_t BrandGetSystemIndex(void) {
    return kSystemIndex;
}

const char* BrandGetINIFileName(void) {
    // The executable of a process never changes, so the path is built once (thread-safe
    // static initialisation) and the same pointer stays valid for every caller until
    // unload. There is no length limit: a long folder is not cut short.
    static const std::string path = [] {
        try {
            return platform::ExecutableDir() + kIniFileName;
        } catch (...) {
            return std::string(kIniFileName);
        }
    }();
    return path.c_str();
}

const char* BrandGetTempFileDefaultBmp(void) {
    return brand::CBrandApp::Instance().WriteResourceToTempFile(brand::kResBackgroundMain,
                                                                brand::kResTypeBackground);
}

const char* BrandGetTempFileDefaultIcon(void) {
    return brand::CBrandApp::Instance().WriteResourceToTempFile(brand::kResIconFile,
                                                                brand::kResTypeFile);
}

int32_t BrandVBGetSystemIndex(void) {
    return static_cast<int32_t>(BrandGetSystemIndex());
}
char* BrandVBGetCompanyName(void) {
    return NewString(BrandGetCompanyName());
}
char* BrandVBGetProductGroupName(void) {
    return NewString(BrandGetProductGroupName());
}
char* BrandVBGetEngineName(void) {
    return NewString(BrandGetEngineName());
}
char* BrandVBGetODBCKey(void) {
    return NewString(BrandGetODBCKey());
}
char* BrandVBGetODBCKeyOnly(void) {
    return NewString(BrandGetODBCKeyOnly());
}
char* BrandVBGetINIFileName(void) {
    return NewString(BrandGetINIFileName());
}
char* BrandVBGetINIFileNameOnly(void) {
    return NewString(BrandGetINIFileNameOnly());
}
char* BrandVBGetTempFileDefaultBmp(void) {
    return NewString(BrandGetTempFileDefaultBmp());
}
char* BrandVBGetTempFileDefaultIcon(void) {
    return NewString(BrandGetTempFileDefaultIcon());
}
void BrandVBFreeString(char* text) {
    std::free(text);
}

}  // extern "C"
