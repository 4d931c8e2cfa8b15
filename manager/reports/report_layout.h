#pragma once
// One report's layout (layouts/<Report>.json): page, report font, window caption (its text
// id and design text), the sections in their fixed order with their controls, and the
// order in which the set-up gives the labels their texts. Positions and sizes are twips.
// See docs/reports.md.

#include <QByteArray>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace manager::reports {

enum class CSectionKind {
    ReportHeader,
    PageHeader,
    GroupHeader,
    Detail,
    GroupFooter,
    PageFooter,
    ReportFooter
};
enum class CControlKind { Label, TextBox, Line, Image };
enum class CAlign { Left, Centre, Right };
// The run's texts a label may show in place of its design text.
enum class CRunText { None, Start, End, VolumeLimit, FrequencyLimit };
// The pictures the set-up loads into an image.
enum class CPicture { None, HeadLogo, FootLogo };

struct CFontSpec {
    std::string family = "Arial";
    double points = 8.25;
    bool bold = false;
    bool italic = false;
};

struct CValueFormat {
    enum class Kind { General, Fixed, YesNo };
    Kind kind = Kind::General;
    int decimals = 0;            // Fixed: "0,00" 2, "0,0" 1, "0" 0
    std::string yes, no, empty;  // YesNo: the texts for true, false and no value
};

struct CControl {
    std::string name;
    CControlKind kind = CControlKind::Label;
    int left = 0, top = 0, width = 0, height = 0;
    CAlign align = CAlign::Left;
    CFontSpec font;
    // Labels: the design text (the English text until the set-up replaces it), its text
    // id, or the run's text the set-up puts in its place.
    std::string text;
    std::optional<int> textId;
    CRunText runText = CRunText::None;
    // Text boxes: the field, the row set it is read from (the command or its child), the
    // display format.
    std::string field;
    std::string level;
    CValueFormat format;
    // Images: which picture, and whether it sits at the box's top right corner rather
    // than at its left edge, vertically centred.
    CPicture picture = CPicture::None;
    bool topRight = false;

    bool HasFieldCodes() const;  // "%d", "%p" or "%P" in a label's text
};

struct CSection {
    CSectionKind kind = CSectionKind::Detail;
    std::string name;
    int height = 0;
    bool keepTogether = false;
    std::vector<CControl> controls;
};

struct CReportLayout {
    std::string report;
    std::string command;
    bool landscape = false;
    int width = 0;
    int marginLeft = 0, marginRight = 0, marginTop = 0, marginBottom = 0;
    CFontSpec font;
    int captionId = 0;
    std::string captionText;  // the design caption, the window's until the set-up's text
    std::vector<CSection> sections;
    std::vector<std::string> setupOrder;

    bool IsGrouped() const;
    const CSection* FindSection(CSectionKind kind) const;
    const CControl* FindControl(std::string_view name) const;
    // The image the set-up loads `picture` into; nullptr when the report has none.
    const CControl* FindPicture(CPicture picture) const;
};

const char* SectionKindName(CSectionKind kind);

// Reads and checks one layout file; CReportFileError names the file, and the section or
// control, and what is wrong.
CReportLayout ParseLayoutFile(const QByteArray& bytes, const std::string& fileName);

}  // namespace manager::reports
