/*
 * Turns one layout JSON document into a CReportLayout and checks it along the way, so each error
 * names the file and the section or control at fault. ParseLayoutFile reads the page, margins,
 * report font, named fonts and caption. It then reads each section and hands its controls to
 * ParseControl, which dispatches on the control's kind to the shared box, alignment, font and
 * format readers. Once all sections are read, it checks that their kinds form one of the two
 * allowed sequences and that every set-up name is a fitting label. The CReportLayout lookups walk
 * sections and controls in file order.
 */
#include "manager/reports/report_layout.h"

#include <QJsonArray>
#include <QJsonObject>
#include <map>
#include <set>

#include "manager/reports/json_fields.h"
#include "platform/text/ascii.h"

namespace manager::reports {
namespace {

// Every section kind, used to match a section's text against SectionKindName.
constexpr CSectionKind kAllKinds[] = {CSectionKind::ReportHeader, CSectionKind::PageHeader,
                                      CSectionKind::GroupHeader,  CSectionKind::Detail,
                                      CSectionKind::GroupFooter,  CSectionKind::PageFooter,
                                      CSectionKind::ReportFooter};

// The only two section sequences a layout may have. Each kind appears at most once, and a group
// header comes only together with a group footer.
const std::vector<CSectionKind> kPlainOrder = {CSectionKind::ReportHeader, CSectionKind::PageHeader,
                                               CSectionKind::Detail, CSectionKind::PageFooter,
                                               CSectionKind::ReportFooter};
const std::vector<CSectionKind> kGroupedOrder = {
    CSectionKind::ReportHeader, CSectionKind::PageHeader,  CSectionKind::GroupHeader,
    CSectionKind::Detail,       CSectionKind::GroupFooter, CSectionKind::PageFooter,
    CSectionKind::ReportFooter};

using FontTable = std::map<std::string, CFontSpec>;

CFontSpec ParseFont(const CJsonFields& owner, const QJsonValue& value, const FontTable& named,
                    const std::string& fileName, const std::string& where) {
    // A string refers to an entry of `named`; an object spells the font out. Named fonts cannot
    // refer to one another, since ParseLayoutFile passes an empty table when reading them.
    if (value.isString()) {
        const auto it = named.find(value.toString().toStdString());
        if (it == named.end()) owner.Fail("no font named '" + value.toString().toStdString() + "'");
        return it->second;
    }
    if (!value.isObject()) owner.Fail("a font is a name of 'fonts' or an object");
    const CJsonFields f(value.toObject(), fileName, where, {"name", "size", "bold", "italic"});
    CFontSpec font;
    font.family = f.Text("name");
    font.points = f.Number("size");
    // Accepts 0 < size <= 200: 8.25 and 200 pass, while 0 and 200.5 fail.
    if (font.points <= 0 || font.points > 200) f.Fail("size must lie between 0 and 200 points");
    font.bold = f.BoolOr("bold", false);
    font.italic = f.BoolOr("italic", false);
    return font;
}

CAlign ParseAlign(const CJsonFields& f) {
    const std::string align = f.TextOr("align", "left");
    if (align == "left") return CAlign::Left;
    // Both spellings give the same alignment.
    if (align == "centre" || align == "center") return CAlign::Centre;
    if (align == "right") return CAlign::Right;
    f.Fail("align '" + align + "' is none of left, centre, right");
}

CValueFormat ParseFormat(const CJsonFields& f, const std::string& fileName,
                         const std::string& where) {
    CValueFormat format;
    // Without a format key the value keeps the General kind.
    if (!f.Has("format")) return format;
    const QJsonValue value = f.Value("format");
    // An object is a yes/no format and must carry all three texts: for true, for false and for no
    // value.
    if (value.isObject()) {
        const CJsonFields yesNo(value.toObject(), fileName, where + ": format",
                                {"yes", "no", "empty"});
        format.kind = CValueFormat::Kind::YesNo;
        format.yes = yesNo.Text("yes");
        format.no = yesNo.Text("no");
        format.empty = yesNo.Text("empty");
        return format;
    }
    const std::string text = f.TextOf(value, "format");
    if (text == "0,00" || text == "0,0" || text == "0") {
        format.kind = CValueFormat::Kind::Fixed;
        // Only the three listed texts reach here, so the length gives the decimals. "0,00" has 4
        // characters, and 4 - 2 = 2; "0,0" gives 1. "0" is taken apart, since 1 - 2 would give -1.
        format.decimals = text == "0" ? 0 : static_cast<int>(text.size()) - 2;
        return format;
    }
    f.Fail("format '" + text + "' is none of \"0,00\", \"0,0\", \"0\" or a yes/no object");
}

CRunText ParseRunText(const CJsonFields& f) {
    // An absent runText and an empty one both mean None.
    const std::string text = f.TextOr("runText", "");
    if (text.empty()) return CRunText::None;
    if (text == "start") return CRunText::Start;
    if (text == "end") return CRunText::End;
    if (text == "volumeLimit") return CRunText::VolumeLimit;
    if (text == "frequencyLimit") return CRunText::FrequencyLimit;
    f.Fail("runText '" + text + "' is none of start, end, volumeLimit, frequencyLimit");
}

void ReadBox(const CJsonFields& f, CControl& control, bool line) {
    const QJsonArray at = f.Array("at");
    // A line has no height: its three values are left, top and width, and its height is set to 0.
    if (at.size() != (line ? 3 : 4)) {
        f.Fail(line ? "'at' of a line is [left, top, width]"
                    : "'at' is [left, top, width, height]");
    }
    control.left = f.IntOf(at[0], "at");
    control.top = f.IntOf(at[1], "at");
    control.width = f.IntOf(at[2], "at");
    control.height = line ? 0 : f.IntOf(at[3], "at");
    if (control.left < 0 || control.top < 0 || control.width < 0 || control.height < 0) {
        f.Fail("'at' holds a negative value");
    }
}

// What labels and text boxes share: their box, alignment and font.
void ReadTextControl(const CJsonFields& f, CControl& control, const FontTable& fonts,
                     const std::string& fileName, const std::string& where) {
    ReadBox(f, control, false);
    control.align = ParseAlign(f);
    // Without a font key the control keeps the report font that ParseControl gave it.
    if (f.Has("font"))
        control.font = ParseFont(f, f.Value("font"), fonts, fileName, where + ": font");
}

CControl ParseControl(const QJsonValue& value, const CFontSpec& reportFont, const FontTable& fonts,
                      const std::string& fileName, const std::string& sectionWhere) {
    if (!value.isObject()) {
        throw CReportFileError(fileName + ": " + sectionWhere + ": each control is an object");
    }
    const QJsonObject object = value.toObject();
    // Name and kind are read before the kind is known. An absent kind reads as empty and falls to
    // the unknown-kind error.
    const std::string name = object.value("name").toString().toStdString();
    const std::string kind = object.value("kind").toString().toStdString();
    const std::string where = sectionWhere + ": control '" + name + "'";
    CControl control;
    control.name = name;
    // Every control starts with the report font, so text controls without a font of their own
    // carry it, and so do lines and images.
    control.font = reportFont;
    if (kind == "label") {
        // Each kind passes CJsonFields the list of keys it may carry.
        const CJsonFields f(object, fileName, where,
                            {"kind", "name", "at", "align", "font", "text", "textId", "runText"});
        control.kind = CControlKind::Label;
        ReadTextControl(f, control, fonts, fileName, where);
        // The design text is required even when a text id or run text will take its place.
        control.text = f.Text("text");
        control.textId = f.OptionalInt("textId");
        // The text id must fit in 16 bits, from -32768 to 32767, so 40000 is refused.
        if (control.textId && (*control.textId < INT16_MIN || *control.textId > INT16_MAX)) {
            f.Fail("textId is not a 16-bit number");
        }
        control.runText = ParseRunText(f);
        if (control.textId && control.runText != CRunText::None) {
            f.Fail("a label takes a text id or a run text, not both");
        }
        // A label whose text holds field codes must keep that text, so it may carry neither a text
        // id nor a run text.
        if (control.HasFieldCodes() && (control.textId || control.runText != CRunText::None)) {
            f.Fail("a label with field codes keeps its text: no textId or runText");
        }
    } else if (kind == "textBox") {
        const CJsonFields f(object, fileName, where,
                            {"kind", "name", "at", "align", "font", "field", "level", "format"});
        control.kind = CControlKind::TextBox;
        ReadTextControl(f, control, fonts, fileName, where);
        // A text box needs both a field and a level; its format is optional.
        control.field = f.Text("field");
        control.level = f.Text("level");
        control.format = ParseFormat(f, fileName, where);
    } else if (kind == "line") {
        const CJsonFields f(object, fileName, where, {"kind", "name", "at"});
        control.kind = CControlKind::Line;
        ReadBox(f, control, true);
    } else if (kind == "image") {
        const CJsonFields f(object, fileName, where, {"kind", "name", "at", "picture", "anchor"});
        control.kind = CControlKind::Image;
        ReadBox(f, control, false);
        // An image without a picture keeps CPicture::None.
        const std::string picture = f.TextOr("picture", "");
        if (picture == "headLogo") {
            control.picture = CPicture::HeadLogo;
        } else if (picture == "footLogo") {
            control.picture = CPicture::FootLogo;
        } else if (!picture.empty()) {
            f.Fail("picture '" + picture + "' is none of headLogo, footLogo");
        }
        const std::string anchor = f.TextOr("anchor", "left");
        if (anchor != "left" && anchor != "topRight") f.Fail("anchor is left or topRight");
        // Only "topRight" sets this; the default "left" leaves it false.
        control.topRight = anchor == "topRight";
    } else {
        throw CReportFileError(fileName + ": " + where + ": kind '" + kind +
                               "' is none of label, textBox, line, image");
    }
    // A nameless control is refused only after its kind and fields have been checked. The message
    // names the section, since the control has no name to cite.
    if (name.empty())
        throw CReportFileError(fileName + ": " + sectionWhere + ": a control has no name");
    return control;
}

CSectionKind ParseSectionKind(const CJsonFields& f) {
    const std::string text = f.Text("section");
    for (CSectionKind kind : kAllKinds) {
        // The match is on SectionKindName's texts, case included, so the file spells kinds as
        // "reportHeader", "groupFooter" and so on.
        if (text == SectionKindName(kind)) return kind;
    }
    f.Fail("section '" + text + "' is not a section kind");
}

}  // namespace

bool CControl::HasFieldCodes() const {
    // Only labels count, whatever text another kind holds.
    return kind == CControlKind::Label &&
           (text.find("%d") != std::string::npos || text.find("%p") != std::string::npos ||
            text.find("%P") != std::string::npos);
}

const char* SectionKindName(CSectionKind kind) {
    switch (kind) {
        case CSectionKind::ReportHeader:
            return "reportHeader";
        case CSectionKind::PageHeader:
            return "pageHeader";
        case CSectionKind::GroupHeader:
            return "groupHeader";
        case CSectionKind::Detail:
            return "detail";
        case CSectionKind::GroupFooter:
            return "groupFooter";
        case CSectionKind::PageFooter:
            return "pageFooter";
        case CSectionKind::ReportFooter:
            return "reportFooter";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

bool CReportLayout::IsGrouped() const {
    // In a layout from ParseLayoutFile, a group header appears only in the grouped sequence, so a
    // group footer is then present too.
    return FindSection(CSectionKind::GroupHeader) != nullptr;
}

const CSection* CReportLayout::FindSection(CSectionKind kind) const {
    for (const CSection& section : sections) {
        // Returns the first section of that kind; a parsed layout has at most one.
        if (section.kind == kind) return &section;
    }
    return nullptr;
}

const CControl* CReportLayout::FindControl(std::string_view name) const {
    for (const CSection& section : sections) {
        for (const CControl& control : section.controls) {
            // ParseLayoutFile keeps control names unique after lowercasing, across all sections,
            // so a parsed layout yields at most one match.
            if (platform::EqualsNoCase(control.name, name)) return &control;
        }
    }
    return nullptr;
}

const CControl* CReportLayout::FindPicture(CPicture picture) const {
    for (const CSection& section : sections) {
        for (const CControl& control : section.controls) {
            // Returns the first image with that picture, in section and control order.
            if (control.kind == CControlKind::Image && control.picture == picture) return &control;
        }
    }
    return nullptr;
}

CReportLayout ParseLayoutFile(const QByteArray& bytes, const std::string& fileName) {
    // These are the top-level keys a layout may carry. Report, command, orientation, width,
    // margins, caption and sections are read without defaults below.
    const CJsonFields f(ParseJsonObject(bytes, fileName), fileName, "",
                        {"report", "command", "orientation", "width", "margins", "font", "fonts",
                         "caption", "captionText", "sections", "setup"});
    CReportLayout layout;
    layout.report = f.Text("report");
    layout.command = f.Text("command");
    const std::string orientation = f.Text("orientation");
    if (orientation != "portrait" && orientation != "landscape") {
        f.Fail("orientation is portrait or landscape");
    }
    // Any other orientation text has already been refused, so false means portrait.
    layout.landscape = orientation == "landscape";
    layout.width = f.Int("width");
    // The width must be positive, while margins may be 0.
    if (layout.width <= 0) f.Fail("width must be above 0");
    const CJsonFields margins(f.Object("margins"), fileName, "margins",
                              {"left", "right", "top", "bottom"});
    layout.marginLeft = margins.Int("left");
    layout.marginRight = margins.Int("right");
    layout.marginTop = margins.Int("top");
    layout.marginBottom = margins.Int("bottom");
    if (layout.marginLeft < 0 || layout.marginRight < 0 || layout.marginTop < 0 ||
        layout.marginBottom < 0) {
        margins.Fail("a margin is negative");
    }
    FontTable fonts;
    // The report font is read before the fonts table and against an empty one, so here only the
    // object form is accepted.
    layout.font = ParseFont(f, f.Value("font"), fonts, fileName, "font");
    if (f.Has("fonts")) {
        const QJsonObject table = f.Object("fonts");
        for (auto it = table.begin(); it != table.end(); ++it) {
            const std::string name = it.key().toStdString();
            // Each named font is read against an empty table, so it must be an object. The table
            // is complete before any control refers to it.
            fonts[name] = ParseFont(f, it.value(), {}, fileName, "font '" + name + "'");
        }
    }
    layout.captionId = f.Int("caption");
    // This is the same 16-bit range as a label's textId: -32768 to 32767.
    if (layout.captionId < INT16_MIN || layout.captionId > INT16_MAX) {
        f.Fail("caption is not a 16-bit text id");
    }
    layout.captionText = f.TextOr("captionText", "");

    // Holds the lowercased control names of the whole report, so duplicates are caught across
    // sections.
    std::set<std::string> names;
    for (const QJsonValue& value : f.Array("sections")) {
        if (!value.isObject()) f.Fail("each section is an object");
        // Messages number the sections from 1 until a section's own name is known; the third is
        // "section 3".
        const std::string where = "section " + std::to_string(layout.sections.size() + 1);
        const CJsonFields s(value.toObject(), fileName, where,
                            {"section", "name", "height", "keepTogether", "controls"});
        CSection section;
        section.kind = ParseSectionKind(s);
        // An unnamed section takes its kind's name, such as "detail".
        section.name = s.TextOr("name", SectionKindName(section.kind));
        section.height = s.Int("height");
        if (section.height < 0) s.Fail("height is negative");
        section.keepTogether = s.BoolOr("keepTogether", false);
        const std::string sectionWhere = "section '" + section.name + "'";
        for (const QJsonValue& c : s.ArrayOr("controls")) {
            CControl control = ParseControl(c, layout.font, fonts, fileName, sectionWhere);
            std::string key = control.name;
            // This is the same lowering as the catalogue keys, so "Total" and "TOTAL" clash.
            for (char& ch : key)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            if (!names.insert(key).second) {
                s.Fail("control '" + control.name + "' is named twice in the report");
            }
            // Only these sections show rows, so only they may hold text boxes. Labels, lines and
            // images may stand in any section.
            const bool rowSection = section.kind == CSectionKind::GroupHeader ||
                                    section.kind == CSectionKind::Detail ||
                                    section.kind == CSectionKind::GroupFooter;
            if (control.kind == CControlKind::TextBox && !rowSection) {
                s.Fail("text box '" + control.name +
                       "' stands in a section without rows (only group headers, details and "
                       "group footers show fields)");
            }
            section.controls.push_back(std::move(control));
        }
        layout.sections.push_back(std::move(section));
    }
    std::vector<CSectionKind> kinds;
    for (const CSection& section : layout.sections) kinds.push_back(section.kind);
    // The comparison with both sequences is exact. A missing, repeated or misplaced section fails,
    // and so does a group header without a group footer.
    if (kinds != kPlainOrder && kinds != kGroupedOrder) {
        f.Fail(
            "the sections must be reportHeader, pageHeader, [groupHeader,] detail, "
            "[groupFooter,] pageFooter, reportFooter, in this order");
    }

    // Set-up names are checked after all sections exist, since a name may refer to a label in any
    // section.
    for (const QJsonValue& value : f.ArrayOr("setup")) {
        const std::string name = f.TextOf(value, "setup");
        const CControl* control = layout.FindControl(name);
        // FindControl ignores case, but the name is kept in setupOrder as written in the file.
        if (!control || control->kind != CControlKind::Label) {
            f.Fail("setup names '" + name + "', which is no label of the report");
        }
        // A set-up label needs a text to receive: a text id or a run text.
        if (!control->textId && control->runText == CRunText::None) {
            f.Fail("setup names '" + name + "', which has neither a textId nor a runText");
        }
        layout.setupOrder.push_back(name);
    }
    return layout;
}

}  // namespace manager::reports
