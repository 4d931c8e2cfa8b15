/*
 * DeriveTextStatusWords picks a builder by the "t" value. Each builder reads keys through Pairs,
 * which turns a missing key into an empty value and parses values with ParseDecimal or ParseHex.
 * Any byte a builder does not set stays 0. Every stored value is cut to its low 8 bits, so a sum
 * above 255 wraps.
 */
#include "engine/server/text_status_words.h"

#include <string_view>

#include "engine/server/module_record.h"

namespace engine {
namespace {

using Bytes = std::array<uint8_t, 16>;

class Pairs {
public:
    explicit Pairs(const CPropertyList& list) : list_(list) {}

    // The value, "" when the key is not set (keys compare case-sensitively).
    std::string_view Get(std::string_view key) const {
        const std::string* value = list_.Find(key);
        return value ? std::string_view(*value) : std::string_view();
    }
    uint32_t Dec(std::string_view key) const { return ParseDecimal(Get(key)); }
    uint32_t Hex(std::string_view key) const { return ParseHex(Get(key)); }
    // Port keys: "P<n>/<suffix>".
    std::string_view Port(int n, std::string_view suffix) const { return Get(PortKey(n, suffix)); }
    uint32_t PortDec(int n, std::string_view suffix) const { return ParseDecimal(Port(n, suffix)); }

private:
    static std::string PortKey(int n, std::string_view suffix) {
        std::string key = "P";
        // Only one character is added for the port number, so n must be between 0 and 9. For
        // example, n=2 with suffix "mv" gives "P2/mv".
        key += static_cast<char>('0' + n);
        key += '/';
        key += suffix;
        return key;
    }

    const CPropertyList& list_;
};

uint8_t Low8(uint32_t value) { return static_cast<uint8_t>(value & 0xFF); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Subtracts the character code of '0', so '7' gives 7.
uint8_t FromDigit(char c) { return static_cast<uint8_t>(static_cast<uint8_t>(c) - 0x30); }

// Bit 0 of "sc" as 16, added to or stored in the port bytes.
uint32_t ServiceBit(const Pairs& p) { return (p.Dec("sc") & 1) * 16; }
// Bit 0 of "sl", stored as it is in each port's third byte.
uint32_t LockBit(const Pairs& p) { return p.Dec("sl") & 1; }

Bytes ReelHost(const Pairs& p) {
    Bytes b{};
    const uint32_t s = ServiceBit(p);
    const uint8_t l = Low8(LockBit(p));
    // There are four ports of four bytes each: port n fills bytes 4(n-1) to 4(n-1)+3. For example,
    // P2/mv=3 with sc=1 makes byte 4 equal 3+16=19.
    for (int n = 1; n <= 4; ++n) {
        const size_t first = static_cast<size_t>(4 * (n - 1));
        b[first] = Low8(p.PortDec(n, "mv") + s);
        b[first + 1] = Low8(p.PortDec(n, "lsc"));
        b[first + 2] = l;
        b[first + 3] = Low8(p.PortDec(n, "oc"));
    }
    return b;
}

Bytes Keypad(const Pairs& p) {
    Bytes b{};
    // Only bytes 0 and 4 are set: the low byte of MN/fn read as hex, and bc read as decimal.
    b[0] = Low8(p.Hex("MN/fn"));
    b[4] = Low8(p.Dec("bc"));
    return b;
}

enum class Display { Num310, Num311, Qdsp310 };

// The displays show a 5-character volume ("bd") and a 3-character unit
// ("sd"); anything else shows nothing.
Bytes Numeric(const Pairs& p, Display kind) {
    Bytes b{};
    const std::string_view bd = p.Get("bd");
    const std::string_view sd = p.Get("sd");
    // For example, bd "00125" and sd "003" make bytes 4 to 8 into 0,0,1,2,5 and bytes 9 to 11 into
    // 0,0,3.
    if (bd.size() != 5 || sd.size() != 3) return b;
    const bool lenient = kind == Display::Qdsp310;
    for (size_t i = 0; i < 5; ++i) {
        // The first place of the quick display may carry a letter as it is.
        const bool keep = lenient && i == 0 && !IsDigit(bd[i]);
        b[4 + i] = keep ? static_cast<uint8_t>(bd[i]) : FromDigit(bd[i]);
    }
    for (size_t i = 0; i < 3; ++i) {
        // Unlike the volume, every place of the quick display's unit may carry a non-digit as it
        // is.
        const bool keep = lenient && !IsDigit(sd[i]);
        b[9 + i] = keep ? static_cast<uint8_t>(sd[i]) : FromDigit(sd[i]);
    }
    // Bytes 12 and 15 are set to 1 only when a volume and a unit are shown.
    b[12] = 1;
    b[15] = 1;
    // NUM311 and QDSP310 add port 1's mv and lsc in bytes 0 and 1.
    if (kind != Display::Num310) {
        b[0] = Low8(p.PortDec(1, "mv"));
        b[1] = Low8(p.PortDec(1, "lsc"));
    }
    if (kind == Display::Qdsp310) {
        b[13] = Low8(p.Dec("dp"));
        b[14] = Low8(p.Dec("ps"));
    }
    return b;
}

Bytes TankMonitor(const Pairs& p, bool withInputs) {
    Bytes b{};
    const uint8_t s = Low8(ServiceBit(p));
    const uint8_t l = Low8(LockBit(p));
    for (int n = 1; n <= 4; ++n) {
        const size_t first = static_cast<size_t>(4 * (n - 1));
        const uint32_t warning = p.Port(n, "tt") == "W" ? 2 : 0;
        // Each port's first byte is ab*4 + mv, plus 2 when tt is "W". For example, ab=1, mv=1 and
        // tt=W give 7.
        b[first] = Low8(p.PortDec(n, "ab") * 4 + p.PortDec(n, "mv") + warning);
        b[first + 1] = s;
        b[first + 2] = l;
        b[first + 3] = 0;
    }
    // With inputs, the last byte packs P5/rc times 16 plus P6/re. For example, rc=2 and re=3 give
    // 35.
    b[15] = withInputs ? Low8(p.PortDec(5, "rc") * 16 + p.PortDec(6, "re")) : 0;
    return b;
}

}  // namespace

std::optional<std::array<uint8_t, 16>> DeriveTextStatusWords(const CPropertyList& properties) {
    const Pairs p(properties);
    const std::string_view type = p.Get("t");
    if (type == "KVNX310") return ReelHost(p);
    // These types get sixteen zero bytes, so their status is overwritten with zeros instead of
    // being left as it is.
    if (type == "QA310" || type == "QA311" || type == "QA410" || type == "QA411") return Bytes{};
    if (type == "PAD310" || type == "ZPAD310") return Keypad(p);
    if (type == "NUM310") return Numeric(p, Display::Num310);
    if (type == "NUM311") return Numeric(p, Display::Num311);
    if (type == "QDSP310") return Numeric(p, Display::Qdsp310);
    if (type == "VTR310" || type == "DIO310") return TankMonitor(p, true);
    if (type == "VTR410" || type == "DIO410") return TankMonitor(p, false);
    return std::nullopt;
}

}  // namespace engine
