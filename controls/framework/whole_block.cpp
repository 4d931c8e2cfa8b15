#include "controls/framework/whole_block.h"

#include <utility>

namespace controls {

void CWholeBlock::Attach(OpenEditors openEditors) {
    openEditors_ = std::move(openEditors);
    Apply();
}

void CWholeBlock::SetEditPermission(bool permitted) {
    permitted_ = permitted;
    Apply();
}

void CWholeBlock::MarkRead() {
    known_ = true;
    Apply();
}

void CWholeBlock::MarkReplaced() {
    MarkRead();  // the same for the editors and the save: the user's block is the one shown
}

void CWholeBlock::Apply() const {
    if (openEditors_) openEditors_(MayWrite());
}

}  // namespace controls
