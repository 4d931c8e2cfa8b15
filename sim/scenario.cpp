/*
 * Turns INI-style scenario text into a Scenario. [Bus] sets timing and the COM port, and each
 * [Module name] or [Dispense name] header appends an entry that the following key=value lines
 * fill; blank lines and lines starting with ; or # are skipped. A Parser carries the file name and
 * current line, so every error is thrown as a runtime_error reading "file:line: message". Keys
 * match case-insensitively, and order matters: Points must precede Point<n>, and a Type given
 * earlier lets later keys be checked against its family. Afterwards every module needs a Type and
 * every dispense a Module.
 */
#include "sim/scenario.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <stdexcept>

#include "platform/bytes/little_endian.h"
#include "sim/family.h"
#include "sim/hex_text.h"
#include "sim/simulator.h"

namespace sim {
namespace {

// Strips leading and trailing whitespace; the unsigned char cast keeps isspace defined for bytes
// above 127.
std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

std::string Lower(std::string s) {
    // Lowercases each byte; the unsigned char cast keeps tolower defined for negative chars.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct Parser {
    std::string file;
    // ParseScenario advances this before examining each line, so an error names the line it came
    // from.
    int line = 0;

    [[noreturn]] void Fail(const std::string& what) const {
        throw std::runtime_error(file + ":" + std::to_string(line) + ": " + what);
    }
    unsigned long Number(const std::string& v, int base, unsigned long max) const {
        if (v.empty()) Fail("a number is missing");
        char* end = nullptr;
        // Cleared so that an ERANGE from this call cannot be confused with one left over from
        // earlier.
        errno = 0;
        const unsigned long n = std::strtoul(v.c_str(), &end, base);
        // strtoul would accept a leading minus and wrap it to a huge value, so '-' is refused
        // outright. Leftover characters, overflow, or a value above max also fail: with base 16
        // and max 0xFFFF, "1A2" gives 0x1A2, while "1A2x" and "10000" fail.
        if (*end != '\0' || errno != 0 || n > max || v[0] == '-')
            Fail("\"" + v + "\" is not a valid number here");
        return n;
    }
    uint16_t Hex16(const std::string& v) const {
        return static_cast<uint16_t>(Number(v, 16, 0xFFFF));
    }
    int Int(const std::string& v, unsigned long max) const {
        return static_cast<int>(Number(v, 10, max));
    }
    bool Bool(const std::string& v) const {
        const std::string l = Lower(v);
        if (l == "1" || l == "yes" || l == "true") return true;
        // An empty value counts as false, so a flag key with nothing after = turns the flag off.
        if (l == "0" || l == "no" || l == "false" || l.empty()) return false;
        Fail("\"" + v + "\" is not 0 or 1");
    }
    double Volume(const std::string& v) const {
        char* end = nullptr;
        const double d = std::strtod(v.c_str(), &end);
        // The explicit empty check is needed because strtod leaves end at the start of an empty
        // string, where *end is already NUL. !(d >= 0) also turns away NaN, which fails every
        // comparison.
        if (v.empty() || *end != '\0' || !(d >= 0) || d > 999999.99)
            Fail("\"" + v + "\" is not a volume");
        return d;
    }
    // Any float, "nan" and "inf" included.
    float AnyFloat(const std::string& v) const {
        char* end = nullptr;
        const float f = std::strtof(v.c_str(), &end);
        if (v.empty() || *end != '\0') Fail("\"" + v + "\" is not a number");
        return f;
    }
    std::vector<uint8_t> HexBytes(const std::string& v) const {
        auto bytes = ParseHexBytes(v);
        if (!bytes) Fail("\"" + v + "\" is not hexadecimal bytes (two digits each)");
        return *bytes;
    }
    // One of a few names (case-insensitive); `what` is the error text otherwise.
    template <class T>
    T Choice(const std::string& v, std::initializer_list<std::pair<const char*, T>> options,
             const char* what) const {
        // Option names are compared with the lowercased value, so they must be written in lower
        // case.
        const std::string l = Lower(v);
        for (const auto& [name, value] : options)
            if (l == name) return value;
        Fail(what);
    }
    std::string Text16(const std::string& v) const {
        // Counts bytes rather than characters, so multi-byte text reaches the limit sooner.
        if (v.size() > 16) Fail("\"" + v + "\" is longer than 16 characters");
        return v;
    }
};

// Transactions=N, User<n>=EMPLOYEE,NAME (n from 1), Fluid<t>=NAME and
// Tank<t>.Maximum|Stock|Reorder|Stop=LITRES (tanks 1 to 8).
void PrinterKey(Parser& p, ModuleConfig& c, const std::string& k, const std::string& value) {
    // The key arrives lowercased. A family with no store capacity refuses these keys, but only
    // when Type appeared earlier in the section.
    if (!c.type.empty() && FindFamily(c.type)->store.capacity == 0)
        p.Fail(c.type + " keeps no transactions, users or tank names");
    // For Tank3.Stock, the digits between "tank" and the dot give 3, which must be 1 to 8; the
    // field after the dot picks the level.
    if (k.rfind("tank", 0) == 0) {
        const size_t dot = k.find('.');
        if (dot == std::string::npos)
            p.Fail("a tank key is Tank<t>.Maximum, Stock, Reorder or Stop");
        const int t = p.Int(k.substr(4, dot - 4), 8);
        if (t < 1) p.Fail("tanks are numbered 1 to 8");
        // Tanks are keyed by their 1-based number, and a repeated key overwrites the earlier
        // value.
        PrinterTankLevels& levels = c.tanks[t];
        const std::string field = k.substr(dot + 1);
        if (field == "maximum")
            levels.maximum = p.Volume(value);
        else if (field == "stock")
            levels.stock = p.Volume(value);
        else if (field == "reorder")
            levels.reorder = p.Volume(value);
        else if (field == "stop")
            levels.stop = p.Volume(value);
        else
            p.Fail("a tank key is Tank<t>.Maximum, Stock, Reorder or Stop");
    } else if (k == "transactions") {
        c.transactions = p.Int(value, 100000);
    } else if (k.rfind("user", 0) == 0) {
        // User2=17, Ann stores employee 17 and name "Ann" in users[1]. The number runs 1 to 64,
        // and both parts are trimmed.
        const int n = p.Int(k.substr(4), 64);
        if (n < 1) p.Fail("users are numbered from 1");
        const size_t comma = value.find(',');
        if (comma == std::string::npos) p.Fail("a user is EMPLOYEE,NAME");
        PrinterUser user;
        user.employee = static_cast<uint16_t>(p.Int(Trim(value.substr(0, comma)), 0xFFFF));
        user.name = Trim(value.substr(comma + 1));
        // Eight characters is what EncodePrinterUser copies into an entry.
        if (user.name.size() > 8) p.Fail("\"" + user.name + "\" is longer than 8 characters");
        c.users[n - 1] = user;
    } else {
        // Only Fluid<t> keys reach this branch: substr(5) skips "fluid", so Fluid3 names tank 3.
        const int t = p.Int(k.substr(5), 8);
        if (t < 1) p.Fail("tanks are numbered 1 to 8");
        c.fluids[t] = p.Text16(value);
    }
}

void ModuleKey(Parser& p, ScenarioModule& m, const std::string& key, const std::string& value) {
    ModuleConfig& c = m.config;
    // Matching uses the lowercased key, while Pair. keys and error messages keep the original
    // spelling.
    const std::string k = Lower(key);
    if (k == "type") {
        // Validated here, which lets the later checks dereference FindFamily(c.type) whenever type
        // is non-empty.
        if (!FindFamily(value)) p.Fail("unknown module type \"" + value + "\"");
        c.type = value;
    } else if (k == "address") {
        c.address = p.Hex16(value);
    } else if (k == "status") {
        c.status = p.Choice<StatusKind>(value,
                                        {{"text", StatusKind::Text},
                                         {"binary31", StatusKind::Binary31},
                                         {"binary36", StatusKind::Binary36},
                                         {"binary", StatusKind::Binary36},
                                         {"old", StatusKind::OldStyle}},
                                        "Status is text, binary31, binary36 or old");
    } else if (k == "typename") {
        c.typeName = p.Text16(value);
    } else if (k == "sphere") {
        c.sphere = p.Int(value, 255);
    } else if (k == "points") {
        // Resizes the list to 0 to 4 entries. Any point whose tank is still 0 becomes {i + 1, i +
        // 1}, so Points=2 can give {1, 1} and {2, 2}, while points already set keep their values.
        c.points.resize(static_cast<size_t>(p.Int(value, 4)));
        for (size_t i = 0; i < c.points.size(); ++i)
            if (c.points[i].tank == 0)
                c.points[i] = {static_cast<int>(i) + 1, static_cast<int>(i) + 1};
    } else if (k.rfind("point", 0) == 0 && k.size() > 6 && k[6] == '.') {
        // In Point2.Tank, k[6] must be the dot, so only one digit fits, and substr(5, 1) reads it.
        const int n = p.Int(k.substr(5, 1), 4);
        if (n < 1) p.Fail("points are numbered 1 to 4");
        // Fails when a Point<n> key comes before a Points count large enough to hold it.
        if (c.points.size() < static_cast<size_t>(n))
            p.Fail("Points must come before Point" + std::to_string(n));
        const std::string field = k.substr(7);
        if (field == "tank")
            c.points[static_cast<size_t>(n) - 1].tank = p.Int(value, 255);
        else if (field == "reel")
            c.points[static_cast<size_t>(n) - 1].reel = p.Int(value, 255);
        else
            p.Fail("unknown point key \"" + key + "\"");
    } else if (k.rfind("pair.", 0) == 0) {
        c.pairs[key.substr(5)] = value;
    } else if (k.rfind("setting.", 0) == 0) {
        const uint16_t code = p.Hex16(key.substr(8));
        SettingValue v;
        // With Type already known, the setting's type comes from the family entry with the same
        // code; otherwise v.type keeps its default.
        auto fam = FindFamily(c.type);
        if (fam)
            for (const auto& s : fam->settings)
                if (s.code == code) v.type = static_cast<uint8_t>(s.type);
        if (Lower(value) == "unknown") {
            v.answer = SettingAnswer::Unknown;
        } else if (Lower(value) == "silent") {
            v.answer = SettingAnswer::Silent;
        } else if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            const std::string t = p.Text16(value.substr(1, value.size() - 2));
            v.type = kSettingRaw;
            std::copy(t.begin(), t.end(), v.raw.begin());
        } else {
            // Base 0 lets strtoul read 0x-prefixed hexadecimal and leading-zero octal as well as
            // decimal, so "0x10" and "16" both store 16 little-endian in the first four raw bytes.
            platform::WriteLe32(v.raw.data(), static_cast<uint32_t>(p.Number(value, 0, 0xFFFFFFFFul)));
        }
        c.settings[code] = v;
    } else if (k.rfind("memory.", 0) == 0) {
        // The address after "memory." is hexadecimal, and the value is the byte list stored there.
        c.memory[static_cast<uint32_t>(p.Number(key.substr(7), 16, 0xFFFFFFFFul))] =
            p.HexBytes(value);
    } else if (k == "transactions" || k.rfind("user", 0) == 0 || k.rfind("fluid", 0) == 0 ||
               k.rfind("tank", 0) == 0) {
        PrinterKey(p, c, k, value);
    } else if (k == "statusbytes") {
        const std::vector<uint8_t> bytes = p.HexBytes(value);
        if (bytes.size() > c.statusBytes.size()) p.Fail("StatusBytes holds at most 16 bytes");
        // Cleared first, so a shorter list replaces the whole old one instead of overwriting only
        // its start.
        c.statusBytes.fill(0);
        std::copy(bytes.begin(), bytes.end(), c.statusBytes.begin());
    } else if (k == "silent") {
        c.silent = p.Bool(value);
    } else if (k == "reset") {
        c.inReset = p.Bool(value);
    } else if (k == "burstduplicate") {
        c.burstDuplicate = p.Bool(value);
    } else if (k == "burstff") {
        c.burstFF = p.Bool(value);
    } else if (k == "burstaddress") {
        c.burstAddress = p.Hex16(value);
    } else if (k == "flags") {
        // Flags is read in hexadecimal, while Clock and BootReason are read in decimal.
        c.statusFlags = static_cast<uint8_t>(p.Number(value, 16, 0xFF));
    } else if (k == "bootreason") {
        c.bootReason = static_cast<uint8_t>(p.Int(value, 255));
    } else if (k == "statusonchange") {
        c.statusOnChange = p.Bool(value);
    } else if (k == "clock") {
        c.clock = static_cast<uint32_t>(p.Number(value, 10, 0xFFFFFFFFul));
    } else if (k == "ignoreaddress") {
        c.ignoreAddress = p.Bool(value);
    } else if (k == "keypadoperator") {
        c.keypadOperator = p.Choice<KeypadOperatorMode>(
            value, {{"none", KeypadOperatorMode::None}, {"auto", KeypadOperatorMode::Auto}},
            "KeypadOperator is none or auto");
    } else if (k == "plcprogram") {
        // As with the printer keys, this family check runs only when Type came earlier.
        if (!c.type.empty() && !FindFamily(c.type)->programStore)
            p.Fail(c.type + " keeps no program");
        if (Lower(value) == "none") {
            // None sets programSilent. Any other value is unescaped, checked against
            // kProgramMaxText after unescaping, and clears programSilent.
            c.programSilent = true;
        } else {
            const auto text = UnescapeText(value);
            if (!text) p.Fail("\"" + value + "\" has an escape other than \\r \\n \\t \\\\ \\xHH");
            if (text->size() > kProgramMaxText)
                p.Fail("a program holds at most " + std::to_string(kProgramMaxText) +
                       " characters");
            c.program = *text;
            c.programSilent = false;
        }
    } else if (k == "paper") {
        // Paper belongs to the scenario module rather than its config; ApplyScenario applies it
        // after the module is added.
        m.paper = p.Choice<PaperState>(value,
                                       {{"ok", PaperState::Ok},
                                        {"out", PaperState::PaperOut},
                                        {"offline", PaperState::Offline}},
                                       "Paper is ok, out or offline");
    } else {
        p.Fail("unknown module key \"" + key + "\"");
    }
}

// Each key sets one DispenseSpec field within its own range, from 0..4 for Point to 0..3600000 for
// ValveOpenMs. Module is read in hexadecimal and must end up non-zero, and Volume=float sets
// floatVolume while bcd clears it.
void DispenseKey(Parser& p, ScenarioDispense& d, const std::string& key, const std::string& value) {
    DispenseSpec& s = d.spec;
    const std::string k = Lower(key);
    if (k == "module")
        d.module = p.Hex16(value);
    else if (k == "point")
        s.point = p.Int(value, 4);
    else if (k == "pin")
        s.pin = p.Text16(value);
    else if (k == "job")
        s.job = p.Text16(value);
    else if (k == "jobcheck")
        s.jobCheck = p.Choice<JobCheck>(
            value,
            {{"none", JobCheck::None}, {"job", JobCheck::Job}, {"tank", JobCheck::JobWithTank}},
            "JobCheck is none, job or tank");
    else if (k == "tankcheck")
        s.tankCheck = p.Choice<TankCheck>(
            value,
            {{"none", TankCheck::None}, {"bcd", TankCheck::Bcd}, {"float", TankCheck::Float}},
            "TankCheck is none, bcd or float");
    else if (k == "tank")
        s.tank = p.Int(value, 255);
    else if (k == "reel")
        s.reel = p.Int(value, 255);
    else if (k == "sphere")
        s.sphere = p.Int(value, 255);
    else if (k == "requested")
        s.requested = p.Volume(value);
    else if (k == "dispensed")
        s.dispensed = p.Volume(value);
    else if (k == "dispensedfloat")
        s.dispensedFloat = p.AnyFloat(value);
    else if (k == "volume")
        s.floatVolume =
            p.Choice<bool>(value, {{"float", true}, {"bcd", false}}, "Volume is float or bcd");
    else if (k == "stopcode")
        s.stopCode = static_cast<uint8_t>(p.Int(value, 255));
    else if (k == "preselect")
        s.preselect = static_cast<uint8_t>(p.Int(value, 255));
    else if (k == "afterrun")
        s.afterrun = static_cast<uint8_t>(p.Int(value, 255));
    else if (k == "valveopenms")
        s.valveOpenMs = p.Int(value, 3600000);
    else if (k == "replytimeoutms")
        s.replyTimeoutMs = p.Int(value, 600000);
    else if (k == "retries")
        s.retries = p.Int(value, 100);
    else
        p.Fail("unknown dispense key \"" + key + "\"");
}

}  // namespace

Scenario ParseScenario(const std::string& text, const std::string& name) {
    Scenario sc;
    // The name given here is the file part of every error message.
    Parser p{name};
    enum class Section { None, Bus, Module, Dispense } section = Section::None;
    std::istringstream in(text);
    std::string raw;
    while (std::getline(in, raw)) {
        // Counted before blank and comment lines are skipped, so the numbers match the text.
        ++p.line;
        const std::string l = Trim(raw);
        if (l.empty() || l[0] == ';' || l[0] == '#') continue;
        if (l.front() == '[') {
            if (l.back() != ']') p.Fail("a section name ends with ]");
            const std::string title = Trim(l.substr(1, l.size() - 2));
            const std::string lt = Lower(title);
            if (lt == "bus") {
                section = Section::Bus;
            } else if (lt.rfind("module", 0) == 0) {
                section = Section::Module;
                // The section word is matched lowercased, but the name is cut from the original
                // title: [Module Pump A] gives "Pump A" with a default config and Ok paper.
                sc.modules.push_back({Trim(title.substr(6)), {}, PaperState::Ok});
            } else if (lt.rfind("dispense", 0) == 0) {
                section = Section::Dispense;
                // A new dispense starts with module 0, which the check after the loop rejects
                // unless a Module key sets it.
                sc.dispenses.push_back({Trim(title.substr(8)), 0, {}});
            } else {
                p.Fail("unknown section [" + title + "]");
            }
            continue;
        }
        // Only the first = splits the line, so a value may itself contain =.
        const size_t eq = l.find('=');
        if (eq == std::string::npos) p.Fail("expected key=value");
        const std::string key = Trim(l.substr(0, eq));
        const std::string value = Trim(l.substr(eq + 1));
        switch (section) {
            case Section::None:
                // Fail never returns, so this case does not fall through into Bus.
                p.Fail("key outside a section");
            case Section::Bus:
                if (Lower(key) == "timing") {
                    sc.realTiming = p.Choice<bool>(value, {{"real", true}, {"accelerated", false}},
                                                   "Timing is real or accelerated");
                } else if (Lower(key) == "comport") {
                    sc.comPort = p.Int(value, 256);
                } else {
                    p.Fail("unknown bus key \"" + key + "\"");
                }
                break;
            case Section::Module:
                ModuleKey(p, sc.modules.back(), key, value);
                break;
            case Section::Dispense:
                DispenseKey(p, sc.dispenses.back(), key, value);
                break;
        }
    }
    // Checked only after the whole text is read, since Type and Module may appear anywhere in
    // their section.
    for (const auto& m : sc.modules)
        if (m.config.type.empty())
            throw std::runtime_error(name + ": module \"" + m.name + "\" has no Type");
    for (const auto& d : sc.dispenses)
        if (d.module == 0)
            throw std::runtime_error(name + ": dispense \"" + d.name + "\" has no Module");
    return sc;
}

Scenario LoadScenario(const std::string& path) {
    // Read in binary mode and in full, so the text reaches ParseScenario unchanged and errors name
    // the path.
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error(path + ": cannot be read");
    std::ostringstream s;
    s << f.rdbuf();
    return ParseScenario(s.str(), path);
}

void ApplyScenario(CSimulator& sim, const Scenario& scenario) {
    for (const auto& m : scenario.modules) {
        // Modules are added in file order, and each one's paper state is set right after it is
        // added.
        CSimModule& module = sim.AddModule(m.config);
        module.SetPaper(m.paper);
    }
}

const ScenarioDispense* FindDispense(const Scenario& scenario, const std::string& name) {
    // Names compare case-insensitively and the first match wins. The pointer points into scenario
    // and stays valid only as long as scenario does.
    for (const auto& d : scenario.dispenses)
        if (Lower(d.name) == Lower(name)) return &d;
    return nullptr;
}

}  // namespace sim
