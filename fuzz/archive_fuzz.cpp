// The archive reader on any bytes: a script of reads (counts, texts, classes,
// objects that nest and refer to each other) runs over the archive, and what
// it read survives a round trip: written and read again, it reads the same.
//
// Input: a script length byte, that many operation bytes, then the archive.

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/archive/archive.h"
#include "platform/archive/byte_stream.h"
#include "platform/log/log_hook.h"

namespace {

using platform::ArchiveError;
using platform::CArchive;
using platform::MemoryStream;

// Objects of the harness's classes alive now: deleted after each input,
// whoever the archive handed them to.
std::set<platform::CObject*>& Live() {
    static std::set<platform::CObject*> live;
    return live;
}

// A node as a document's items are: a name, a number and child objects that
// may be new, null or references to objects read before (cycles included).
class CFuzzNode : public platform::CObject {
    VANTOR_DECLARE_SERIAL(CFuzzNode)
public:
    CFuzzNode() { Live().insert(this); }
    ~CFuzzNode() override { Live().erase(this); }
    void Serialize(CArchive& ar) override;

    std::string name;
    uint32_t number = 0;
    uint32_t schema = 0;
    std::vector<CFuzzNode*> children;  // not owned

private:
    static inline int depth_ = 0;
};

// A versionable class: older schemas read without the number.
class CFuzzVersioned : public CFuzzNode {
    VANTOR_DECLARE_SERIAL(CFuzzVersioned)
};

VANTOR_IMPLEMENT_SERIAL(CFuzzNode, platform::CObject, 1)
VANTOR_IMPLEMENT_SERIAL(CFuzzVersioned, CFuzzNode, platform::VERSIONABLE_SCHEMA | 2)

constexpr int kMaxDepth = 64;

void CFuzzNode::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << name << number;  // always the current schema
        ar.WriteCount(children.size());
        for (CFuzzNode* child : children) ar << child;
        return;
    }
    schema = GetRuntimeClass() == CFuzzVersioned::GetThisClass() ? ar.GetObjectSchema() : 1;
    ar >> name;
    if (GetRuntimeClass() != CFuzzVersioned::GetThisClass() || schema >= 2) ar >> number;
    const uint64_t count = ar.ReadCount();
    if (depth_ >= kMaxDepth)
        throw ArchiveError(ArchiveError::Cause::Generic, "nested too deep for this class");
    ++depth_;
    struct Leave {
        ~Leave() { --depth_; }
    } leave;
    for (uint64_t i = 0; i < count; ++i)
        children.push_back(
            ar.ReadObjectAs<CFuzzNode>());  // each one at least a tag: bounded by the bytes
}

// A readable picture of a node graph, objects numbered in the order met.
void Describe(const CFuzzNode* node, std::vector<const CFuzzNode*>& seen, std::string& out) {
    if (!node) {
        out += "null;";
        return;
    }
    for (size_t i = 0; i < seen.size(); ++i) {
        if (seen[i] == node) {
            out += "ref" + std::to_string(i) + ";";
            return;
        }
    }
    seen.push_back(node);
    out += std::string(node->GetRuntimeClass()->className) + "(" + node->name + "," +
           std::to_string(node->number) + ")[";
    for (const CFuzzNode* child : node->children) Describe(child, seen, out);
    out += "];";
}

struct Read {
    std::vector<std::string> texts;
    std::vector<uint64_t> counts;
    std::vector<CFuzzNode*> objects;
};

void RunScript(const std::vector<uint8_t>& script, CArchive& ar, Read& read) {
    for (uint8_t op : script) {
        switch (op % 12) {
            case 0: {
                uint8_t b;
                uint16_t w;
                ar >> b >> w;
                break;
            }
            case 1: {
                uint32_t d;
                uint64_t q;
                ar >> d >> q;
                break;
            }
            case 2: {
                float f;
                double g;
                bool flag;
                ar >> f >> g >> flag;
                break;
            }
            case 3:
                read.counts.push_back(ar.ReadCount());
                break;
            case 4:
                read.texts.push_back(ar.ReadString());
                break;
            case 5:
                (void)ar.ReadRawString();
                break;
            case 6:
                (void)ar.ReadClass();
                break;
            case 7:
                (void)ar.ReadClass(CFuzzNode::GetThisClass());
                break;
            case 8:
            case 9:
                read.objects.push_back(ar.ReadObjectAs<CFuzzNode>());
                break;
            case 10:
                (void)ar.ReadObject();
                break;
            default: {
                uint8_t raw[16];
                (void)ar.Read(raw, op % 17);
                break;
            }
        }
    }
}

void CheckRoundTrip(const Read& read) {
    MemoryStream out;
    {
        CArchive ar(out, CArchive::store);
        for (const std::string& text : read.texts) ar << text;
        for (uint64_t count : read.counts) ar.WriteCount(count);
        for (const CFuzzNode* object : read.objects) ar << object;
        ar.Close();
    }
    std::vector<const CFuzzNode*> seen;
    std::string before;
    for (const CFuzzNode* object : read.objects) Describe(object, seen, before);

    MemoryStream in(out.TakeData());
    CArchive ar(in, CArchive::load);
    for (const std::string& text : read.texts) {
        const std::string again = ar.ReadString();
        FUZZ_CHECK(again == text, "text [" + text + "] read back as [" + again + "]");
    }
    for (uint64_t count : read.counts) FUZZ_CHECK(ar.ReadCount() == count, "a count changed");
    std::vector<CFuzzNode*> objects;
    for (size_t i = 0; i < read.objects.size(); ++i)
        objects.push_back(ar.ReadObjectAs<CFuzzNode>());
    seen.clear();
    std::string after;
    for (const CFuzzNode* object : objects) Describe(object, seen, after);
    FUZZ_CHECK(after == before, "objects " + before + " read back as " + after);
    FUZZ_CHECK(in.Position() == in.Length(), "bytes left after the round trip");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::SetLogHook(nullptr);
    fuzz::Input in(data, size);
    const std::vector<uint8_t> script = in.Bytes(64);
    MemoryStream stream(in.Rest());
    Read read;
    bool complete = false;
    try {
        CArchive ar(stream, CArchive::load);
        RunScript(script, ar, read);
        complete = true;
    } catch (const ArchiveError&) {
        // Malformed input: refused, as it must be.
    }
    // Texts that are not UTF-8 are not what ReadString gives, so every one round-trips.
    if (complete) CheckRoundTrip(read);
    const std::set<platform::CObject*> live = Live();
    for (platform::CObject* object : live) delete object;
    return 0;
}
