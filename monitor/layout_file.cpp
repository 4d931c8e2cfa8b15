// The layout file (".pxl"): one archive holding the document's class tag,
// the window position, the layout's size and background mode, the items as
// an object list and the background picture in its BMP form. Files of the
// old format hold the five numbers, the picture and two object lists.
#include <exception>

#include "monitor/doc_view.h"
#include "monitor/go_ocx.h"
#include "monitor/monitor_app.h"
#include "monitor/old_format.h"
#include "monitor/vistra2_doc.h"
#include "monitor/window_bounds.h"
#include "platform/archive/archive.h"
#include "platform/archive/byte_stream.h"
#include "platform/fs/replace_file.h"
#include "platform/ui/message_box.h"
#include "support/log_writer.h"

namespace monitor {
namespace {

constexpr char kDocumentClass[] = "CVistra2Doc";

using platform::ArchiveError;

// An object list of the expected class: every entry a new object (a null or
// a second reference to one object would be owned twice).
template <class T>
std::vector<std::unique_ptr<T>> ReadObjectList(platform::CArchive& ar) {
    std::vector<std::unique_ptr<T>> objects;
    for (uint64_t n = ar.ReadCount(); n > 0; --n) {
        T* object = ar.ReadObjectAs<T>();
        for (const auto& own : objects)
            if (own.get() == object) object = nullptr;
        if (!object)
            throw ArchiveError(ArchiveError::Cause::BadIndex, "an item listed twice or null");
        objects.emplace_back(object);
    }
    return objects;
}

void ShowLoadError(const std::string& path) {
    platform::MessageBox("The file " + path + " could not be opened.", kDocumentTitle,
                         platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

}  // namespace

// What a load read, taken into the document only when the whole file was read.
struct CVistra2Doc::Loaded {
    int32_t windowX = 0;
    int32_t windowY = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t mode = 0;
    std::vector<std::unique_ptr<CGoOcx>> items;
    std::unique_ptr<CDib> background = std::make_unique<CDib>();
    bool oldFormat = false;
};

void CVistra2Doc::ReadCurrentFormat(platform::CArchive& ar, Loaded& loaded) {
    const platform::ArchiveClass cls = ar.ReadClass();
    if (cls.name != kDocumentClass)
        throw ArchiveError(ArchiveError::Cause::BadClass, "not a layout");
    if (cls.schema != 0) {
        platform::MessageBox("Version " + std::to_string(cls.schema) + ", not supported",
                             kLoadCaption, platform::MB_OK);
        throw ArchiveError(ArchiveError::Cause::BadSchema, "layout version not supported");
    }
    ar >> loaded.windowX >> loaded.windowY >> loaded.width >> loaded.height >> loaded.mode;
    loaded.items = ReadObjectList<CGoOcx>(ar);
    loaded.background->Serialize(ar);
}

void CVistra2Doc::ReadOldFormat(platform::CArchive& ar, Loaded& loaded) {
    ar >> loaded.windowX >> loaded.windowY >> loaded.width >> loaded.height >> loaded.mode;
    try {
        loaded.background->Serialize(ar);
    } catch (const CDibUserException&) {
        throw ArchiveError(ArchiveError::Cause::BadSchema, "neither layout format");
    }
    // Both lists are kept to the end of the reading: the second may refer back
    // to objects of the first.
    const auto controls = ReadObjectList<CType1Object>(ar);
    const auto unused = ReadObjectList<CType2Object>(ar);
    for (const auto& old : controls) {
        auto item = std::make_unique<CGoOcx>();
        item->Record() = old->record;
        loaded.items.push_back(std::move(item));
    }
    loaded.oldFormat = true;
}

void CVistra2Doc::ReadLayout(platform::ByteStream& stream) {
    const uint64_t start = stream.Position();
    Loaded loaded;
    try {
        platform::CArchive ar(stream, platform::CArchive::load);
        ReadCurrentFormat(ar, loaded);
    } catch (const ArchiveError& e) {
        support::LogPrintf('*', "Vistra2: t[Not a current layout] e[%s]", e.what());
        platform::MessageBox("Pre SDI version ?", kLoadCaption, platform::MB_OK);
        // From the start again, through an archive of its own: nothing of the
        // first attempt carries over.
        loaded = Loaded();
        stream.Seek(start);
        platform::CArchive ar(stream, platform::CArchive::load);
        ReadOldFormat(ar, loaded);
    }
    // The file's sizes and positions reach window arithmetic, in run and edit
    // mode alike, only as a window coordinate can hold them; a value inside
    // the bounds is kept exactly, so that saving gives the file read.
    windowPosition_ = QPoint(BoundedPosition(loaded.windowX), BoundedPosition(loaded.windowY));
    width_ = BoundedExtent(loaded.width);
    height_ = BoundedExtent(loaded.height);
    backgroundMode_ = loaded.mode;
    background_ = std::move(loaded.background);
    for (auto& item : loaded.items) {
        item->SetPosition(item->X(), item->Y());  // bounded
        items_.push_back(std::move(item));
    }
    oldFormat_ = loaded.oldFormat;
}

void CVistra2Doc::WriteLayout(platform::ByteStream& stream) {
    platform::CArchive ar(stream, platform::CArchive::store);
    ar.WriteClass(kDocumentClass, 0);
    if (mainWindowPosition_) {
        if (const std::optional<QPoint> position = mainWindowPosition_())
            windowPosition_ = *position;
    }
    ar << static_cast<int32_t>(windowPosition_.x()) << static_cast<int32_t>(windowPosition_.y());
    ar << static_cast<int32_t>(width_) << static_cast<int32_t>(height_)
       << static_cast<int32_t>(backgroundMode_);
    ar.WriteCount(items_.size());
    for (const auto& item : items_) ar << static_cast<const CGoOcx*>(item.get());
    background_->Serialize(ar);
    ar.Close();
}

bool CVistra2Doc::OnOpenDocument(const std::string& path) {
    OnNewDocument();
    oldFormat_ = false;
    std::string error;
    auto file = platform::FileStream::Open(path, platform::FileStream::Mode::Read, &error);
    if (!file) {
        support::LogPrintf('*', "Vistra2: f[%s] t[Layout not opened] e[%s]", path.c_str(),
                           error.c_str());
        ShowLoadError(path);
        return false;
    }
    try {
        ReadLayout(*file);
    } catch (const ArchiveError& e) {
        support::LogPrintf('*', "Vistra2: f[%s] t[Layout not read] e[%s]", path.c_str(), e.what());
        ShowLoadError(path);
        return false;
    } catch (const CDibUserException& e) {
        support::LogPrintf('*', "Vistra2: f[%s] t[Layout not read] e[%s]", path.c_str(), e.what());
        ShowLoadError(path);
        return false;
    }
    if (oldFormat_)
        platform::MessageBox("This file has an old format.\nPlease resave it", kDocumentTitle,
                             platform::MB_OK);
    SetPathName(path);
    SetModifiedFlag(false);
    UpdateAllViews(nullptr, HINT_LOADED);
    return true;
}

bool CVistra2Doc::OnSaveDocument(const std::string& path) {
    platform::MemoryStream stream;
    std::string error;
    bool written = false;
    try {
        WriteLayout(stream);
        written = platform::ReplaceFileContent(
            path,
            std::string_view(reinterpret_cast<const char*>(stream.Data().data()),
                             stream.Data().size()),
            &error);
    } catch (const CDibUserException& e) {
        error = e.what();
    } catch (const ArchiveError& e) {
        error = e.what();
    }
    app_.MakeProgramFolderCurrent();
    if (!written) {
        support::LogPrintf('*', "Vistra2: f[%s] t[Layout not saved] e[%s]", path.c_str(),
                           error.c_str());
        platform::MessageBox("The file " + path + " could not be saved.", kDocumentTitle,
                             platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return false;
    }
    SetPathName(path);
    SetModifiedFlag(false);
    return true;
}

}  // namespace monitor
