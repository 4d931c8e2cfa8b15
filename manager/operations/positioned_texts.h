#pragma once
// The status texts the presets, work-order and receipt forms share: each command's and
// each move's text followed by the row's position.

#include "manager/shell/data/record_form.h"

namespace manager {

CFormTexts PositionedFormTexts();

}  // namespace manager
