#pragma once
// The manager's texts: table HUBROM of the language file "../lang.lan" (column ID, one
// column per language), looked up by a 16-bit text id.

#include <cstdint>
#include <string>

namespace manager {

class CManagerContext;

// The text with that id in the context's language. Opens the language file for each
// call and caches nothing, so a file replaced while the program runs is seen by the next
// lookup. No row with the id gives "" silently; a missing file, a language that is not a
// column of HUBROM, an empty (NULL) cell or a database failure shows the error box and
// gives "". Never throws.
std::string GetLanguageText(const CManagerContext& context, int16_t id);

}  // namespace manager
