// The settings entries a dialog reads one by one when it opens and writes on
// OK, and which of them a save may write. A read the user cancelled leaves
// its field empty, or its boxes as they were built: no value of the
// module's. An entry that is one value (an edit) is written once it was read
// or the user changed it: the user then typed the whole value. An entry that
// several boxes make together (a word of flags, a mask with a number in it)
// is one value too, but a click on one box or an edit of its number sets
// only part of it, and a save would write the rest from boxes the module
// never filled. Such an entry is a block: its boxes stay shut and it is not
// written until it was read, or the user replaced it whole (factory values).
// Without the login's permission its boxes never open.
#pragma once

#include <vector>

#include "controls/framework/whole_block.h"

namespace controls {

class CSettingsEntries {
public:
    using OpenEditors = CWholeBlock::OpenEditors;

    // Entries are listed for the save in the order they were added.
    // One value: written once read, edited or replaced.
    void AddValue(int entry);
    // Several boxes: written once read or replaced; its boxes are shut at
    // once and opened through `openEditors` when it is known and permitted.
    void AddWhole(int entry, OpenEditors openEditors);

    void SetEditPermission(bool permitted);
    void MarkRead(int entry);
    // The user changed the entry's field, or one of its boxes.
    void MarkEdited(int entry);
    // The user put a whole value of their own in its place.
    void MarkReplaced(int entry);

    bool ShouldWrite(int entry) const;
    // The entries a save writes, in order.
    std::vector<int> ToWrite() const;

private:
    struct Entry {
        int id = 0;
        bool whole = false;
        bool written = false;  // a value entry: read, edited or replaced
        CWholeBlock block;     // a whole entry
    };
    Entry* Find(int entry);
    const Entry* Find(int entry) const;

    std::vector<Entry> entries_;
    bool permitted_ = false;
};

}  // namespace controls
