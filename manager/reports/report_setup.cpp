#include "manager/reports/report_setup.h"

#include "manager/reports/limit_values.h"
#include "manager/reports/report_pictures.h"
#include "manager/shell/data/data_error.h"
#include "manager/shell/error_box.h"
#include "manager/shell/language_texts.h"
#include "manager/shell/manager_context.h"
#include "platform/text/ascii.h"

namespace manager::reports {
namespace {

constexpr long kErrInvalidPicture = 481;

// A present picture file, loaded; nothing when the file is absent. A file that is no
// picture fails the step.
std::optional<QImage> LoadPresentPicture(const std::string& folder, const std::string& name) {
    const std::optional<std::string> path = FindPresentFile(folder, name);
    if (!path) return std::nullopt;
    QImage image(QString::fromStdString(*path));
    if (image.isNull()) {
        throw CDataError({kErrInvalidPicture, kErrorSource, "Invalid picture: " + *path});
    }
    return image;
}

// A language text as the program's windows show it. The reports share text ids with
// menus and dialogs, whose texts mark a shortcut letter with "&" ("Tank &history by
// tank"); a page or a window caption has no shortcuts, so the mark goes and "&&" is "&".
std::string ShownText(const std::string& text) {
    std::string shown;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        shown += text[i];
    }
    return shown;
}

std::string LanguageText(const CManagerContext& context, int id) {
    return ShownText(GetLanguageText(context, static_cast<int16_t>(id)));
}

void PutPicture(CReportSetup& setup, const CReportLayout& layout, CPicture picture,
                const QImage& image) {
    const CControl* control = layout.FindPicture(picture);
    if (!control) {
        throw CDataError({3265, kErrorSource,
                          "The report " + layout.report + " has no " +
                              (picture == CPicture::HeadLogo ? "head" : "foot") + " logo image"});
    }
    setup.pictures[control->name] = image;
}

std::string RunTextOf(CRunText which, const CRunParameters& run, const QLocale& locale) {
    switch (which) {
        case CRunText::Start:
            return run.startText;
        case CRunText::End:
            return run.endText;
        case CRunText::VolumeLimit:
            return run.limitText;
        case CRunText::FrequencyLimit:
            return std::to_string(FrequencyLimitHeaderValue(run.limitText, locale));
        case CRunText::None:
            break;
    }
    return {};
}

void RunSteps(CReportSetup& setup, const CReportLayout& layout, const CManagerContext& context,
              const CRunParameters& run, const QLocale& locale) {
    // 1. Orientation.
    setup.landscape = layout.landscape;
    // 2. The icon "..\Company.ico": a damaged one stops the set-up here.
    if (std::optional<QImage> icon = LoadPresentPicture(context.ProgramFolder(), "Company.ico")) {
        setup.icon = *icon;
    }
    // 3. Caption.
    setup.caption = LanguageText(context, layout.captionId);
    // 4. Head logo.
    if (std::optional<QImage> logo = LoadPresentPicture(context.StartFolder(), "Headlogo.bmp")) {
        PutPicture(setup, layout, CPicture::HeadLogo, *logo);
    }
    // 5. Labels, in the layout's order.
    for (const std::string& name : layout.setupOrder) {
        const CControl* label = layout.FindControl(name);
        if (!label) {
            throw CDataError(
                {3265, kErrorSource, "The report " + layout.report + " has no label " + name});
        }
        setup.labelTexts[label->name] = label->textId ? LanguageText(context, *label->textId)
                                                      : RunTextOf(label->runText, run, locale);
    }
    // 6. Foot logo of the orientation.
    std::optional<QImage> foot = LoadPresentPicture(
        context.StartFolder(), layout.landscape ? "FotlogoL.bmp" : "FotlogoP.bmp");
    if (!foot) foot = LoadPresentPicture(context.StartFolder(), "Fotlogo.bmp");
    if (foot) PutPicture(setup, layout, CPicture::FootLogo, *foot);
}

}  // namespace

const std::string& CReportSetup::LabelText(const CControl& label) const {
    const auto it = labelTexts.find(label.name);
    return it == labelTexts.end() ? label.text : it->second;
}

CReportSetup RunReportSetup(const CReportLayout& layout, const CManagerContext& context,
                            const CRunParameters& run, const QLocale& locale) {
    CReportSetup setup;
    // The window has its design caption whatever step fails.
    setup.caption = layout.captionText;
    try {
        RunSteps(setup, layout, context, run, locale);
    } catch (const CDataError& error) {
        setup.failed = true;
        ShowErrorBox(error.Info());
    }
    return setup;
}

}  // namespace manager::reports
