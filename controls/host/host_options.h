// controlhost's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace controls {

extern const char kControlHostUsage[];

struct HostOptions {
    enum class Action { Show, List, Maps };
    Action action = Action::Show;
    std::string server;
    std::string type;   // --type: the class of the library serving it
    std::string clsid;  // --clsid
    int32_t address = 0;
    int16_t port = 0;
    std::string rpName;
    bool edit = false;
    std::string blob;      // --blob FILE: the state to load
    std::string saveBlob;  // --save-blob FILE: the state stored at the end
    std::vector<int> commands;
    std::string grab;  // --grab FILE
    int64_t afterMs = 1500;
    std::optional<int64_t> quitAfterMs;
    std::string mapsType;
    std::optional<long> warningAddress;
};

struct HostParse {
    std::optional<HostOptions> options;
    std::string error;
};

// The arguments after the program name.
HostParse ParseHostOptions(const std::vector<std::string>& args);

}  // namespace controls
