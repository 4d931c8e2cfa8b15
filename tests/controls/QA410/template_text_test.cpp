// The template forms: the conversions between the module's bytes and the
// editors' text both ways, and the built-in templates byte for byte.

#include "controls/QA410/template_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/QA410/printer_library.h"
#include "controls/QA410/template_defaults.h"

namespace {

using qa::FieldCodes;
using Bytes = std::vector<uint8_t>;

// Copies a string's bytes as they are, including any embedded zeros when the string was built with
// an explicit length.
Bytes B(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Converts the whole string as module bytes, using receipt field codes unless told otherwise.
std::string Text(const std::string& module, FieldCodes codes = FieldCodes::Receipt) {
    const Bytes bytes = B(module);
    return qa::ModuleToText(bytes.data(), bytes.size(), codes);
}

// The module form of a text, up to its terminating zero.
std::string Module(const std::string& text, size_t size = 1024) {
    // TextToModule returns exactly size bytes, padded with zeros. The cut at the first zero also
    // hides anything after a code 0 byte, which is why "@Z1x" shows only 0xFF.
    const Bytes bytes = qa::TextToModule(text, size);
    std::string s(bytes.begin(), bytes.end());
    return s.substr(0, s.find('\0'));
}

TEST(TemplateTextTest, ModuleFormToTextForm) {
    struct Case {
        const char* what;
        std::string module;
        FieldCodes codes;
        std::string text;
    };
    // Each module LF becomes CR LF in the text. With receipt codes, a 0xFF followed by a zero, by
    // another 0xFF or by the end of the bytes writes no code. With report codes, every byte after
    // 0xFF is shown as two hex digits, including @00 and @FF. The module's letters map one to one
    // to other byte values and are listed in the same order in both directions.
    const Case cases[] = {
        {"lines", "a\nb\n", FieldCodes::Receipt, "a\r\nb\r\n"},
        {"a zero ends it", std::string("ab\0cd", 5), FieldCodes::Receipt, "ab"},
        {"a field code", "x\xFF\x1By", FieldCodes::Receipt, "x@1By"},
        {"0xFF before a zero shows no code", std::string("x\xFF\0y", 4), FieldCodes::Receipt, "x"},
        {"0xFF before 0xFF: only the first goes", "\xFF\xFF\x01", FieldCodes::Receipt, "@01"},
        {"0xFF at the end of the bytes", "ab\xFF", FieldCodes::Receipt, "ab"},
        {"a report field shows every code", std::string("\xFF\0z", 3), FieldCodes::Report, "@00z"},
        {"a report field's 0xFF 0xFF", "\xFF\xFF", FieldCodes::Report, "@FF"},
        {"control bytes as they are", "\x0E\x1B-1A\x1B-0\x14", FieldCodes::Receipt,
         "\x0E\x1B-1A\x1B-0\x14"},
        {"the module's letters", "\x8E\x8F\x92\x99\x9D\x9A\x84\x86\x91\x94\x9B\x81",
         FieldCodes::Receipt, "\xC4\xC5\xC6\xD6\xD8\xDC\xE4\xE5\xE6\xF6\xF8\xFC"},
    };
    for (const auto& c : cases) EXPECT_EQ(Text(c.module, c.codes), c.text) << c.what;
    // Nothing is read past the bytes given.
    const Bytes unterminated = B("abc");
    // A length of 2 stops before 'c' even though the buffer has no zero, so the length bounds the
    // read as much as a zero does.
    EXPECT_EQ(qa::ModuleToText(unterminated.data(), 2, FieldCodes::Report), "ab");
}

TEST(TemplateTextTest, TextFormToModuleForm) {
    struct Case {
        const char* what;
        std::string text;
        std::string module;
    };
    // '@' always consumes the next two characters and reads hex digits in either case, stopping at
    // the first non-digit. "@1Zx" gives code 1 followed by x. "@Z1x" gives code 0, a zero byte. A
    // lone trailing digit, as in "@7", is still read.
    const Case cases[] = {
        {"CR LF and a lone CR", "a\r\nb\rc", "a\nb\rc"},
        {"upper-case digits", "@1B", "\xFF\x1B"},
        {"lower-case digits", "@1b", "\xFF\x1B"},
        {"letters right after a code", "@01Date",
         "\xFF\x01"
         "Date"},
        {"the digits at the start count", "@1Zx", "\xFF\x01x"},
        {"no digit first: code 0", "@Z1x", std::string("\xFF", 1)},
        {"@ at the end", "ab@", std::string("ab\xFF", 3)},
        {"one character after @", "ab@7", "ab\xFF\x07"},
        {"the letters", "\xC4\xC5\xC6\xD6\xD8\xDC\xE4\xE5\xE6\xF6\xF8\xFC",
         "\x8E\x8F\x92\x99\x9D\x9A\x84\x86\x91\x94\x9B\x81"},
    };
    for (const auto& c : cases) EXPECT_EQ(Module(c.text), c.module) << c.what;
    // The two characters after "@" are taken whatever they are.
    EXPECT_EQ(qa::TextToModule("@\r\nx", 8), (Bytes{0xFF, 0x00, 'x', 0, 0, 0, 0, 0}));
    EXPECT_EQ(qa::TextToModule("@", 4), (Bytes{0xFF, 0x00, 0, 0}));
}

TEST(TemplateTextTest, ATextThatRoundTripsAndFieldsThatKeepTheirZero) {
    // Both texts return unchanged because their codes are written as two upper-case hex digits and
    // their lines end in CR LF. The second text starts with one of the mapped letters, which
    // converts to a module byte and back.
    for (const std::string text : {"Date: @01Date\r\n@0B\r\n", "\xE4ra @99\r\n"}) {
        const Bytes module = qa::TextToModule(text, 64);
        EXPECT_EQ(qa::ModuleToText(module.data(), module.size(), FieldCodes::Receipt), text);
    }
    // A 40-character subheader in its 32-byte field: 31 characters and a zero.
    const Bytes field = qa::TextToModule(std::string(40, 'S'), 32);
    ASSERT_EQ(field.size(), 32u);
    EXPECT_EQ(std::string(field.begin(), field.end() - 1), std::string(31, 'S'));
    EXPECT_EQ(field.back(), 0);
    // A field code cut by the end of its field.
    EXPECT_EQ(qa::TextToModule("abc@01", 4), (Bytes{'a', 'b', 'c', 0}));
    EXPECT_EQ(qa::TextToModule("ab@01", 4), (Bytes{'a', 'b', 0xFF, 0}));
}

// ---- the built-in templates -----------------------------------------------------------

std::string Str(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// Both built-in receipts are compared byte for byte, so any change to a default must be made in
// these literals too.
TEST(TemplateDefaultsTest, ReceiptsByteForByte) {
    EXPECT_EQ(
        Str(qa::DefaultReceipt()),
        "\x0E\x1B-1Dispense Receipt\x1B-0\x14"
        "\n\nTransNo: \xFF\x01\nDate:    \xFF\x10-\xFF\x12-\xFF\x13 \xFF\x14:\xFF\x15:\xFF\x16"
        "\nEmpNo:   \xFF\x03\nName:    \xFF\x04\nReel:    \xFF\x05\nTank: \xFF\x06  Fluid: "
        "\xFF\x21\nJobNo:      \xFF\x07\nReqVolume: \xFF\x08\n\n"
        "\x0E\x1B-1Volume: \xFF\x09\x1B-0\x14"
        "\n\n\xFF\x0B\n"
        "\x1B"
        "a\x05\n");
    EXPECT_EQ(Str(qa::CompactReceipt()),
              "=========== Dispense receipt ==========\nTrNo: \xFF\x01 (\xFF\x07)\n"
              "Date: \xFF\x10-\xFF\x12-\xFF\x13 \xFF\x14:\xFF\x15\nName: \xFF\x04\nReel: \xFF\x05 "
              "(\xFF\x21)\n"
              "\x0E\x1B-1Volume: \xFF\x09\x1B-0\x14"
              "\n\xFF\x99\n\n"
              "\x1B"
              "a\x05\n");
}

// An empty qa310 string means QA310's field must equal QA410's. That leaves TransLine as the one
// field that differs: QA310 has "Transno" and "Jobno" and no space before EmpNo.
TEST(TemplateDefaultsTest, ReportFieldsByteForByteInBothLibraries) {
    using qa::ReportField;
    struct Case {
        ReportField field;
        std::string qa410;
        std::string qa310;  // empty: the same
    };
    const Case cases[] = {
        {ReportField::Header,
         "\xFF\x99\n\x0E\x1B-1Database report\x1B-0\x14\nPeriod: \xFF\x40-\xFF\x42-\xFF\x43 - "
         "\xFF\x50-\xFF\x52-\xFF\x53\nReportDate: \xFF\x60-\xFF\x62-\xFF\x63\n\xFF\x99\n",
         ""},
        {ReportField::JobNo, "\x0E\x1B-1JobNo: \xFF\x07\x1B-0\x14\n\xFF\x99\n", ""},
        {ReportField::EmpNo, "\x0E\x1B-1EmpNo: \xFF\x03\x1B-0\x14\n\xFF\x99\n", ""},
        {ReportField::TransNo, "\x0E\x1B-1TransNo: \xFF\x29\x1B-0\x14\n\xFF\x99\n", ""},
        {ReportField::Tank, "\x0E\x1B-1TankReport\x1B-0\x14\n\xFF\x99\n", ""},
        {ReportField::TankLine,
         "\x0E\x1B-1Tank \xFF\x20\x1B-0\x14\nName:\xFF\x21\nVolume:\xFF\x22\nReorder:\xFF\x23\n"
         "Stop:\xFF\x24\n",
         ""},
        {ReportField::Foot,
         "\xFF\x99\n1=\xFF\x81\n2=\xFF\x82\n\xFF\x99\n\x1B"
         "a\x05\n",
         ""},
        {ReportField::TransLine,
         "TransNo:\xFF\x01 Date:\xFF\x10-\xFF\x12-\xFF\x13 \xFF\x14:\xFF\x15:\xFF\x16\n EmpNo:"
         "\xFF\x03 Reel:\xFF\x05 Vol:\xFF\x09 Open:\xFF\x08 JobNo:\xFF\x07 Tank:\xFF\x06\n",
         "Transno:\xFF\x01 Date:\xFF\x10-\xFF\x12-\xFF\x13 \xFF\x14:\xFF\x15:\xFF\x16\nEmpNo:"
         "\xFF\x03 Reel:\xFF\x05 Vol:\xFF\x09 Open:\xFF\x08 Jobno:\xFF\x07 Tank:\xFF\x06\n"},
    };
    for (const auto& c : cases) {
        // The trace prints the field's integer value, because the enum has no name printer.
        SCOPED_TRACE(static_cast<int>(c.field));
        EXPECT_EQ(Str(qa::DefaultReportField(qa::kQA410Library, c.field)), c.qa410);
        EXPECT_EQ(Str(qa::DefaultReportField(qa::kQA310Library, c.field)),
                  c.qa310.empty() ? c.qa410 : c.qa310);
    }
}

}  // namespace
