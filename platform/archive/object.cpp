/*
 * Keeps the process-wide list of run-time classes under one mutex, and lets a CObject tell the
 * loading archive that created it that it is being destroyed. Lookups and removals search from the
 * newest entry, so a name registered twice resolves to its latest registration.
 */
#include "platform/archive/object.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/archive/archive.h"

namespace platform {
namespace {

std::mutex g_registryMutex;
std::vector<const CRuntimeClass*>& Registry() {
    // The function-local static is built on first use, so registrations made during other files'
    // static initialisation do not depend on initialisation order.
    static std::vector<const CRuntimeClass*> registry;
    return registry;
}

}  // namespace

bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
    for (const CRuntimeClass* c = this; c; c = c->baseClass) {
        if (c == base) return true;
    }
    return false;
}

CObject::~CObject() {
    if (loadedBy_) loadedBy_->ForgetObject(loadedIndex_);
}

void CObject::Serialize(CArchive&) {}

const CRuntimeClass* CObject::GetThisClass() {
    static const CRuntimeClass rc{"CObject", 0xFFFF, nullptr, nullptr};
    return &rc;
}

void RegisterRuntimeClass(const CRuntimeClass* cls) {
    std::lock_guard guard(g_registryMutex);
    Registry().push_back(cls);
}

void UnregisterRuntimeClass(const CRuntimeClass* cls) {
    std::lock_guard guard(g_registryMutex);
    auto& r = Registry();
    auto it = std::find(r.rbegin(), r.rend(), cls);
    // std::next(it).base() is the forward iterator to the element it points at, so only the newest
    // copy of cls is removed.
    if (it != r.rend()) r.erase(std::next(it).base());
}

const CRuntimeClass* FindRuntimeClass(std::string_view name) {
    std::lock_guard guard(g_registryMutex);
    auto& r = Registry();
    // The latest registration of a name wins.
    for (auto it = r.rbegin(); it != r.rend(); ++it) {
        if (name == (*it)->className) return *it;
    }
    return nullptr;
}

}  // namespace platform
