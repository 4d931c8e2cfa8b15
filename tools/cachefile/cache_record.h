#pragma once

#include <array>
#include <string>
#include <string_view>

namespace cachefile {

// One line of a driver-layer cache file ("<driver>.$$$"): sixteen fields separated by ','
// without quoting, the 15th a spare field that is written empty and dropped on reading, and
// the 16th, ErrorText, everything after the 15th ','.
struct CacheRecord {
    std::string TransNo;
    std::string JobNo;
    std::string Date;  // YYMMDD
    std::string Time;  // HHMMSS
    std::string UserID;
    std::string UserName;
    std::string ReelNo;
    std::string TankNo;
    std::string FluidName;
    std::string FluidPartNo;
    std::string DVolume;
    std::string RVolume;
    std::string Status;  // "1": needs attention; "0": corrected in the cache editor
    std::string Trid;    // 18 digits, made when the line is appended
    std::string ErrorText;

    bool operator==(const CacheRecord&) const = default;
};

// The thirteen leading fields (TransNo to Status) in line order, as handed to an append.
using LeadingFields = std::array<std::string_view, 13>;

// The line of one record without its line end. Every field but ErrorText has ',' replaced by
// ';', and every field CR and LF replaced by a blank, so a record always stays one line of
// sixteen fields whatever the caller hands in.
std::string FormatCacheLine(const LeadingFields& fields, std::string_view trid,
                            std::string_view spare, std::string_view errorText);

// Splits one line (without its line end) into a record: each field up to the next ',', a
// missing field empty, the spare field dropped, the rest ErrorText with its commas.
CacheRecord ParseCacheLine(std::string_view line);

}  // namespace cachefile
