// Loads the database service library the way the monitor does (no engine, no
// ExecuteService), calls one creation-map export and prints the block in
// hexadecimal, up to and including its closing empty text.
//
//   creation_map_probe <library> GetPNPCreationMap|GetPNPCreationMap2|GetPNPCreationWarningMap

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: creation_map_probe <library> <export>\n");
        return 2;
    }
    void* library = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "dlopen: %s\n", ::dlerror());
        return 3;
    }
    const std::string name = argv[2];
    const char* block = nullptr;
    size_t texts = 3;
    if (name == "GetPNPCreationWarningMap") {
        auto fn = reinterpret_cast<const char* (*)(long, const char*)>(::dlsym(library, argv[2]));
        if (fn) block = fn(0, "Hubro");
    } else {
        auto fn = reinterpret_cast<const char* (*)()>(::dlsym(library, argv[2]));
        if (fn) block = fn();
        if (name == "GetPNPCreationMap") texts = 2;
    }
    if (!block) {
        std::fprintf(stderr, "no block from %s\n", argv[2]);
        return 4;
    }
    // Item by item, until an empty text where an item would begin.
    const char* p = block;
    while (*p) {
        for (size_t i = 0; i < texts; ++i) p += std::strlen(p) + 1;
    }
    for (const char* q = block; q <= p; ++q) std::printf("%02X", static_cast<unsigned char>(*q));
    std::printf("\n");
    // Kept loaded: the monitor holds a library while it shows its controls.
    return 0;
}
