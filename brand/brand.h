// The brand library (brand.so): fixed brand data of the installation, the system INI
// path, the ODBC data source, the default pictures and temporary copies of embedded files.
//
// Every deliverable links brand.so; the database manager binds the BrandVB* entry points
// by name with dlopen/dlsym from "../brand.so".
//
// Ownership:
// - Every `const char*` of the Brand* entry points is owned by the library and stays
//   valid until the library is unloaded; callers must not free or change it.
// - BrandVB* texts are new UTF-8 strings allocated with malloc; the caller owns each one
//   and frees it with BrandVBFreeString (or free()).
// - BrandLoadMainIcon returns a new QIcon the caller owns (delete it); it needs a
//   QGuiApplication and returns nullptr without one.
#pragma once

#include <cstdint>

#include "brand/brand_api.h"

class CDib;
class QIcon;

extern "C" {

BRAND_API const char* BrandGetCompanyName(void);
BRAND_API const char* BrandGetProductGroupName(void);
BRAND_API const char* BrandGetEngineName(void);

// Folder of the running process's executable (also when a library in another folder asks),
// with its final '/', followed by "Vantoris.ini". The text is built once per process.
BRAND_API const char* BrandGetINIFileName(void);
BRAND_API const char* BrandGetINIFileNameOnly(void);
BRAND_API const char* BrandGetODBCKey(void);
BRAND_API const char* BrandGetODBCKeyOnly(void);
BRAND_API uint32_t BrandGetSystemIndex(void);

// Fill the caller's bitmap with a default picture; a null pointer is ignored.
BRAND_API void BrandGetDefaultBackground(CDib* dib);
BRAND_API void BrandGetDefaultEngineBackground(CDib* dib);
BRAND_API void BrandGetDefaultVistraBackground(CDib* dib);

BRAND_API QIcon* BrandLoadMainIcon(void);

// Each call writes a new temporary file (mode 0600, in $TMPDIR or /tmp) holding the
// default background BMP, or the main icon's ".ico" file, and returns its full path. The
// files are deleted when the library unloads. Returns "" when the file cannot be made.
BRAND_API const char* BrandGetTempFileDefaultBmp(void);
BRAND_API const char* BrandGetTempFileDefaultIcon(void);

BRAND_API int32_t BrandVBGetSystemIndex(void);
BRAND_API char* BrandVBGetCompanyName(void);
BRAND_API char* BrandVBGetProductGroupName(void);
BRAND_API char* BrandVBGetEngineName(void);
BRAND_API char* BrandVBGetODBCKey(void);
BRAND_API char* BrandVBGetODBCKeyOnly(void);
BRAND_API char* BrandVBGetINIFileName(void);
BRAND_API char* BrandVBGetINIFileNameOnly(void);
BRAND_API char* BrandVBGetTempFileDefaultBmp(void);
BRAND_API char* BrandVBGetTempFileDefaultIcon(void);
BRAND_API void BrandVBFreeString(char* text);

}  // extern "C"
