#pragma once
// The tank type of table Fluid as the tank form reads it: three characters "0"/"1".

#include <string>
#include <string_view>

namespace manager {

class CManagerContext;

// A third character "1" takes manual stock handling away (the stock follows a sensor);
// a shorter text, or any other third character, does not.
bool IsMarkedTankType(std::string_view tankType);

// The help box's text: the eight codes with their language texts 6331 to 6338, fresh
// oil first, each line ending in CR LF.
std::string TankTypeHelpText(const CManagerContext& context);

}  // namespace manager
