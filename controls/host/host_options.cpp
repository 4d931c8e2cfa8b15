/*
 * Turns controlhost's arguments into HostOptions. Each flag is matched in turn; flags with a value
 * take the next argument, and numeric values are checked for base and range. The first unknown or
 * bad argument ends the parse with a message and no options. After the loop --list wins over
 * --maps, and --maps wins over showing a control. Showing needs exactly one of --type and --clsid,
 * and --warning is refused outside --maps.
 */
#include "controls/host/host_options.h"

#include <cerrno>
#include <cstdlib>

namespace controls {

const char kControlHostUsage[] =
    "usage: controlhost [--server NAME] (--type TYPE | --clsid CLSID) [--address HEX] [--port N]\n"
    "                   [--rpname NAME] [--edit] [--blob FILE] [--save-blob FILE]\n"
    "                   [--command ID]... [--grab FILE [--after MS]] [--quit-after MS]\n"
    "       controlhost --list\n"
    "       controlhost --maps TYPE [--warning ADDRESS]\n"
    "Creates one module control from the control libraries of the program folder, as the\n"
    "monitor does, on the monitor's background. --command runs a context-menu command;\n"
    "--grab writes the window to a PNG file after MS milliseconds (default 1500) and ends\n"
    "unless --quit-after says when. --list names the libraries, their module types and\n"
    "classes; --maps prints a type's plug-and-play map (or its warning map for ADDRESS).\n";

namespace {

bool Number(const std::string& text, int base, long long min, long long max, long long& value) {
    // An empty text must be refused here, because strtoll would leave end at the start, which the
    // check below would accept.
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text.c_str(), &end, base);
    // The whole text must be consumed and within the inclusive range: base 16 takes "1a" as 26,
    // and "1g" fails on the trailing g; overflow fails through errno.
    return *end == '\0' && errno == 0 && value >= min && value <= max;
}

}  // namespace

HostParse ParseHostOptions(const std::vector<std::string>& args) {
    HostOptions o;
    bool list = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Advances i past the value it takes, so the loop does not see that value as a flag; a
        // flag given as the last argument fails.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        auto number = [&](int base, long long min, long long max, long long& out) {
            std::string text;
            return value(text) && Number(text, base, min, max, out);
        };
        long long n = 0;
        bool ok = true;
        if (a == "--server") {
            ok = value(o.server);
        } else if (a == "--type") {
            ok = value(o.type);
        } else if (a == "--clsid") {
            ok = value(o.clsid);
        } else if (a == "--address") {
            ok = number(16, 0, 0xFFFF, n);
            // n is stored even when the check failed, but a failed check returns before o is used.
            o.address = static_cast<int32_t>(n);
        } else if (a == "--port") {
            ok = number(10, -32768, 32767, n);
            o.port = static_cast<int16_t>(n);
        } else if (a == "--rpname") {
            ok = value(o.rpName);
        } else if (a == "--edit") {
            o.edit = true;
        } else if (a == "--blob") {
            ok = value(o.blob);
        } else if (a == "--save-blob") {
            ok = value(o.saveBlob);
        } else if (a == "--command") {
            ok = number(10, 0, 0xFFFF, n);
            o.commands.push_back(static_cast<int>(n));
        } else if (a == "--grab") {
            ok = value(o.grab);
        } else if (a == "--after") {
            ok = number(10, 0, 600000, n);
            o.afterMs = n;
        } else if (a == "--quit-after") {
            ok = number(10, 0, 86400000, n);
            o.quitAfterMs = n;
        } else if (a == "--list") {
            list = true;
        } else if (a == "--maps") {
            ok = value(o.mapsType);
        } else if (a == "--warning") {
            ok = number(16, 0, 0xFFFF, n);
            o.warningAddress = static_cast<long>(n);
        } else {
            // Any argument not listed, including a stray value, ends the parse.
            return {std::nullopt, "unknown argument " + a};
        }
        if (!ok) return {std::nullopt, a + " needs a valid value"};
    }
    if (list) {
        o.action = HostOptions::Action::List;
    } else if (!o.mapsType.empty()) {
        o.action = HostOptions::Action::Maps;
    } else if (o.type.empty() == o.clsid.empty()) {
        return {std::nullopt, "name the control with --type or --clsid"};
    }
    // --warning is refused with --list too, since the action then is List.
    if (o.warningAddress && o.action != HostOptions::Action::Maps)
        return {std::nullopt, "--warning goes with --maps"};
    return {o, ""};
}

}  // namespace controls
