// The service's creation maps: one tank control per tank of table Fluid, for
// the monitor's plug-and-play layout and, for the tanks at or beyond their
// reorder level, its warning layout. The monitor loads the library in its own
// process only to call these, so they need no running service.
#pragma once

#include <string>
#include <string_view>

#include "support/creation_map.h"

namespace hubro {

using support::kTankControlClsid;

enum class CreationMapKind {
    Pairs,    // GetPNPCreationMap: CLSID, tank
    Triples,  // GetPNPCreationMap2: CLSID, tank, "Tank<n>"
    Warning,  // GetPNPCreationWarningMap: triples of the tanks in warning
};

// Builds the block: NUL-terminated texts, item after item, closed by an empty
// text (so the block ends with two NULs; a map without items is one NUL).
// Database failures are logged and end the map where it stands.
std::string BuildCreationMap(CreationMapKind kind, std::string_view connectionText);

}  // namespace hubro
