#pragma once
// The serialisable object model under CArchive: a CObject base, run-time
// classes with a name, a schema and a factory, and one registry per process
// (the program and every library it loads share it).

#include <cstdint>
#include <string_view>

namespace platform {

class CArchive;
class CObject;

inline constexpr uint32_t VERSIONABLE_SCHEMA = 0x80000000u;

struct CRuntimeClass {
    const char* className;
    uint32_t schema;  // low 16 bits are stored; VERSIONABLE_SCHEMA accepts older ones
    CObject* (*createObject)();
    const CRuntimeClass* baseClass;

    CObject* CreateObject() const { return createObject ? createObject() : nullptr; }
    bool IsDerivedFrom(const CRuntimeClass* base) const;
};

class CObject {
public:
    CObject() = default;
    // A copy is another object: no archive handed it out.
    CObject(const CObject&) noexcept {}
    CObject& operator=(const CObject&) noexcept { return *this; }
    // An object a loading archive handed out leaves that archive's table, so
    // that a later reference to it is refused instead of followed.
    virtual ~CObject();
    virtual const CRuntimeClass* GetRuntimeClass() const { return GetThisClass(); }
    virtual void Serialize(CArchive& ar);
    bool IsKindOf(const CRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }
    static const CRuntimeClass* GetThisClass();

private:
    friend class CArchive;
    // The loading archive that created this object and its index there, while
    // that archive lives.
    CArchive* loadedBy_ = nullptr;
    uint32_t loadedIndex_ = 0;
};

// Registry of the classes that archives can create by name.
void RegisterRuntimeClass(const CRuntimeClass* cls);
void UnregisterRuntimeClass(const CRuntimeClass* cls);
const CRuntimeClass* FindRuntimeClass(std::string_view name);

// Registers a class while a library that defines it is loaded.
class RuntimeClassRegistration {
public:
    explicit RuntimeClassRegistration(const CRuntimeClass* cls) : cls_(cls) {
        RegisterRuntimeClass(cls);
    }
    ~RuntimeClassRegistration() { UnregisterRuntimeClass(cls_); }
    RuntimeClassRegistration(const RuntimeClassRegistration&) = delete;
    RuntimeClassRegistration& operator=(const RuntimeClassRegistration&) = delete;

private:
    const CRuntimeClass* cls_;
};

}  // namespace platform

// In the class body:   VANTOR_DECLARE_SERIAL(CDib)
// In one source file:  VANTOR_IMPLEMENT_SERIAL(CDib, platform::CObject, 0)
#define VANTOR_DECLARE_SERIAL(cls)                                      \
public:                                                                 \
    static const ::platform::CRuntimeClass* GetThisClass();             \
    const ::platform::CRuntimeClass* GetRuntimeClass() const override { \
        return GetThisClass();                                          \
    }                                                                   \
    static ::platform::CObject* CreateObject();

#define VANTOR_IMPLEMENT_SERIAL(cls, base, schema)                                    \
    ::platform::CObject* cls::CreateObject() {                                        \
        return new cls;                                                               \
    }                                                                                 \
    const ::platform::CRuntimeClass* cls::GetThisClass() {                            \
        static const ::platform::CRuntimeClass rc{#cls, (schema), &cls::CreateObject, \
                                                  base::GetThisClass()};              \
        return &rc;                                                                   \
    }                                                                                 \
    static const ::platform::RuntimeClassRegistration cls##_vantor_registration{      \
        cls::GetThisClass()};
