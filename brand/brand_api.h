// Export marker of brand.so: the library is built with hidden visibility and exports
// only what carries this mark.
#pragma once

#define BRAND_API __attribute__((visibility("default")))
