// A block of module settings that a dialog reads whole and writes whole: a
// template, a table, a program. Until the module's block was read, what the
// dialog shows ("Wait...", an empty edit) is no value of the module's, so a
// save would put it over the module's own. The block's editors therefore stay
// shut and nothing may be written until the block was read, or the user
// replaced it whole (a built-in default, a file); and never without the
// login's permission.
#pragma once

#include <functional>

namespace controls {

class CWholeBlock {
public:
    // Opens (true) or shuts the dialog's editors of the block: enabling them,
    // making an edit read-only, offering a list's menus, as the dialog does it.
    using OpenEditors = std::function<void(bool open)>;

    // The editors as they are now are applied at once, and at every change.
    void Attach(OpenEditors openEditors);
    void SetEditPermission(bool permitted);
    // The module's block is shown.
    void MarkRead();
    // The user put a whole block of their own in its place.
    void MarkReplaced();

    bool Known() const { return known_; }
    // Known and permitted: the editors are open and the block may be written.
    bool MayWrite() const { return known_ && permitted_; }

private:
    void Apply() const;

    OpenEditors openEditors_;
    bool permitted_ = false;
    bool known_ = false;
};

}  // namespace controls
