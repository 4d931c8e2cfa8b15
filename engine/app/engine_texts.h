#pragma once
// Every text the engine shows, looked up once at start-up in the language
// file in the configured language, each with its built-in English default.
// The texts may use the extended formatter's "%@01" (engine name), "%@02"
// (engine version) and "%@03" (edition) where the table allows them.

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "engine/app/language_source.h"
#include "support/ext_format.h"

namespace engine {

enum class EngineText {
    MainWindowName,
    MbUnloadCaption,
    MbUnloadQuestion,
    StCsFrTo,
    StLoad,
    StNoModules,
    StOffline,
    StOnline,
    StPacket,
    StPcClient,
    StPort,
    StStatus,
    StVerLabel,
    MnProperties,
    MnStopEngine,
    MnUpdatePnp,
    PrBoost,
    PrCom,
    PrCommunication,
    PrDeviceName,
    PrDisableBc,
    PrDisableCto,
    PrDisableMse,
    PrDisableOldPnp,
    PrLoadedServices,
    PrLoadedServicesFile,
    PrLoadedServicesId,
    PrLoadedServicesInfo,
    PrPortName,
    PrMainWindowName,
    PrMnProperties,
    PrMnAddNew,
    PrMnDelete,
    PrMnSelect,
    PrMnServiceFiles,
};
inline constexpr size_t kEngineTextCount = 35;

// The table of the engine's texts in the language file.
inline constexpr std::string_view kEngineTextTable = "ENGINE1";

struct EngineTextDefinition {
    const char* key;
    const char* defaultText;
    bool engineName;  // "01"
    bool version;     // "02"
    bool edition;     // "03"
};
const EngineTextDefinition& Definition(EngineText text);

// Values of the parameters while the texts are formatted.
struct EngineTextParameters {
    std::string engineName;  // "01"
    std::string version;     // "02"
    std::string edition = "Pro";  // "03"
};

// Looks one text up: with useDefaults, or when the source has none, or when
// the text does not format, the default formatted with `format`.
std::string LookupLanguageText(ILanguageSource& source, std::string_view key, std::string_view defaultText,
                               const support::CExtFormat& format, std::string_view table,
                               std::string_view language, bool useDefaults);

class CEngineTexts {
public:
    // Called once per text, after it is looked up (the start-up progress bar
    // steps; after the first text the progress caption becomes that text and ".").
    using StepCallback = std::function<void(EngineText text, const std::string& value)>;

    // Loads every text in table order; a later call (F1 pressed: useDefaults)
    // replaces them all.
    void Load(ILanguageSource& source, std::string_view language, const EngineTextParameters& parameters,
              bool useDefaults, const StepCallback& step = {});

    const std::string& Get(EngineText text) const { return texts_[static_cast<size_t>(text)]; }
    // "%s" of the engine's version text, shown by the main window.
    const std::string& VersionText() const { return versionText_; }
    const std::string& CurrentLanguage() const { return currentLanguage_; }

private:
    std::array<std::string, kEngineTextCount> texts_;
    std::string versionText_;
    std::string currentLanguage_;
};

}  // namespace engine
