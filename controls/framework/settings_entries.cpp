#include "controls/framework/settings_entries.h"

#include <utility>

namespace controls {

void CSettingsEntries::AddValue(int entry) {
    entries_.push_back(Entry{entry, false, false, {}});
}

void CSettingsEntries::AddWhole(int entry, OpenEditors openEditors) {
    Entry& added = entries_.emplace_back(Entry{entry, true, false, {}});
    added.block.SetEditPermission(permitted_);
    added.block.Attach(std::move(openEditors));
}

void CSettingsEntries::SetEditPermission(bool permitted) {
    permitted_ = permitted;
    for (Entry& e : entries_)
        if (e.whole) e.block.SetEditPermission(permitted);
}

void CSettingsEntries::MarkRead(int entry) {
    if (Entry* e = Find(entry)) {
        e->written = true;
        if (e->whole) e->block.MarkRead();
    }
}

void CSettingsEntries::MarkEdited(int entry) {
    // Part of a whole entry is no value to write: only the read or a
    // replacement makes the rest of its boxes the module's or the user's.
    if (Entry* e = Find(entry); e && !e->whole) e->written = true;
}

void CSettingsEntries::MarkReplaced(int entry) {
    if (Entry* e = Find(entry)) {
        e->written = true;
        if (e->whole) e->block.MarkReplaced();
    }
}

bool CSettingsEntries::ShouldWrite(int entry) const {
    const Entry* e = Find(entry);
    // The login's permission rules the boxes and the dialog's OK, as for
    // every other field; a whole entry is written once its value is known.
    return e && (e->whole ? e->block.Known() : e->written);
}

std::vector<int> CSettingsEntries::ToWrite() const {
    std::vector<int> out;
    for (const Entry& e : entries_)
        if (ShouldWrite(e.id)) out.push_back(e.id);
    return out;
}

CSettingsEntries::Entry* CSettingsEntries::Find(int entry) {
    for (Entry& e : entries_)
        if (e.id == entry) return &e;
    return nullptr;
}

const CSettingsEntries::Entry* CSettingsEntries::Find(int entry) const {
    for (const Entry& e : entries_)
        if (e.id == entry) return &e;
    return nullptr;
}

}  // namespace controls
