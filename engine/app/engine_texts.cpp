/*
 * Builds the engine's fixed set of display texts from a language source and falls back to built-in
 * defaults. kDefinitions holds each text's key and default text, plus flags that choose which of
 * the engine name, version and edition are set as format parameters "01", "02" and "03". Load
 * walks the definitions in enum order and sets only the flagged parameters on one formatter. It
 * fetches each text through LookupLanguageText, then clears the formatter, so one text's
 * parameters never reach the next one. After each text it passes the result to the step callback.
 */
#include "engine/app/engine_texts.h"

#include "support/msg_error.h"

namespace engine {
namespace {

// Definition and Load index this array by EngineText value, so the entries must stay in the enum's
// order; MNPROPERTIES sits at index 13 because kFirstMenuText depends on it.
constexpr std::array<EngineTextDefinition, kEngineTextCount> kDefinitions{{
    {"MAINWINDOWNAME", "%@01 %@03", true, true, true},
    {"MBUNLOADCAPTION", "%@01", true, false, false},
    {"MBUNLOADQUESTION", "Do you want to unload %@01?", true, false, false},
    {"STCSFRTO", "CS/FR/TO:", true, false, false},
    {"STLOAD", "Net Load:", false, false, false},
    {"STNOMODULES", "No of modules:", false, false, false},
    {"STOFFLINE", "Offline", false, false, false},
    {"STONLINE", "Online", false, false, false},
    {"STPACKET", "Packet/Bytes:", false, false, false},
    {"STPCCLIENT", "PC-side Clients:", false, false, false},
    {"STPORT", "Port:", false, false, false},
    {"STSTATUS", "Status:", false, false, false},
    {"STVERLABEL", "Version:", false, false, false},
    {"MNPROPERTIES", "Properties", false, false, false},
    {"MNSTOPENGINE", "StopEngine", false, false, false},
    {"MNUPDATEPNP", "Update PNP Array", false, false, false},
    {"PRBOOST", "Boost Priority (10-90)", false, false, false},
    {"PRCOM", "ComPort (Ex. Com1:)", false, false, false},
    {"PRCOMMUNICATION", "Communication", false, false, false},
    {"PRDEVICENAME", "DeviceName", false, false, false},
    {"PRDISABLEBC", "Disable Broadcast Server", false, false, false},
    {"PRDISABLECTO", "Disable Client Timeouts", false, false, false},
    {"PRDISABLEMSE", "Disable Module Status Engine", false, false, false},
    {"PRDISABLEOLDPNP", "Disable 'FRAME_PNP' eg OldType", false, false, false},
    {"PRLOADEDSERVICES", "Loaded Services", false, false, false},
    {"PRLOADEDSERVICESFILE", "Filename", false, false, false},
    {"PRLOADEDSERVICESID", "Service Identity", false, false, false},
    {"PRLOADEDSERVICESINFO", "Info", false, false, false},
    {"PRPORTNAME", "PortName", false, false, false},
    {"PRMAINWINDOWNAME", "Properties", false, false, false},
    {"PRMNPROPERTIES", "Properties", false, false, false},
    {"PRMNADDNEW", "Add new service", false, false, false},
    {"PRMNDELETE", "Delete", false, false, false},
    {"PRMNSELECT", "Select service file", false, false, false},
    {"PRMNSERVICEFILES", "Service dll files", false, false, false},
}};

// Texts before this one are the main window's; the current language is
// taken just before it (the version text just after the last label).
constexpr size_t kFirstMenuText = static_cast<size_t>(EngineText::MnProperties);

}  // namespace

// Array operator[] does no range check, so text must be below kEngineTextCount.
const EngineTextDefinition& Definition(EngineText text) { return kDefinitions[static_cast<size_t>(text)]; }

std::string LookupLanguageText(ILanguageSource& source, std::string_view key, std::string_view defaultText,
                               const support::CExtFormat& format, std::string_view table,
                               std::string_view language, bool useDefaults) {
    // With useDefaults the source is not consulted at all, and the default is formatted instead.
    if (!useDefaults) {
        try {
            // A key the source does not have (nullopt) falls through to the default, as does a
            // MsgError thrown by Lookup or by FormatTo.
            if (std::optional<std::string> text = source.Lookup(table, language, key)) {
                std::string out;
                format.FormatTo(out, *text);
                return out;
            }
        } catch (const support::MsgError&) {
            // A text the formatter rejects: the default below.
        }
    }
    // The default text is formatted with the same parameters, so "%@01" in it is filled in the
    // same way a looked-up text would be.
    std::string out;
    try {
        format.FormatTo(out, defaultText);
    } catch (const support::MsgError&) {
        // When the formatter also rejects the default, the raw default is returned unformatted.
        out = defaultText;
    }
    return out;
}

void CEngineTexts::Load(ILanguageSource& source, std::string_view language, const EngineTextParameters& parameters,
                        bool useDefaults, const StepCallback& step) {
    support::CExtFormat format;
    for (size_t i = 0; i < kEngineTextCount; ++i) {
        // Both values are overwritten each time Load reaches this index, so a second Load with
        // useDefaults refreshes them as well.
        if (i == kFirstMenuText) {
            versionText_ = parameters.version;
            currentLanguage_ = std::string(language);
        }
        const EngineTextDefinition& def = kDefinitions[i];
        if (def.engineName) format.SetString("01", parameters.engineName);
        if (def.version) format.SetString("02", parameters.version);
        if (def.edition) format.SetString("03", parameters.edition);
        texts_[i] = LookupLanguageText(source, def.key, def.defaultText, format, kEngineTextTable, language, useDefaults);
        // Without this call, the parameters set for one text would still be set while the next
        // text is formatted.
        format.RemoveAll();
        // The callback receives each final text in enum order, one call per text, so it can count
        // progress and react to particular texts.
        if (step) step(static_cast<EngineText>(i), texts_[i]);
    }
}

}  // namespace engine
