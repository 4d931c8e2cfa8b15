// The layout file reader on any bytes: a file is read as the monitor opens it
// (the current format, after any archive error the old one from the start),
// and what it read, written again and read back, reads the same.

#include <QApplication>
#include <memory>
#include <string>
#include <vector>

#include "brand/dib.h"
#include "fuzz/fuzz_support.h"
#include "monitor/go_ocx.h"
#include "monitor/monitor_app.h"
#include "monitor/vistra2_doc.h"
#include "platform/archive/archive.h"
#include "platform/archive/byte_stream.h"
#include "platform/log/log_hook.h"

namespace {

// The items are widgets: one application for the whole run, offscreen. It is
// never destroyed: at exit Qt's own statics may already be gone.
void EnsureApplication() {
    static int argc = 1;
    static char name[] = "fuzz_layout_file";
    static char* argv[] = {name, nullptr};
    static QApplication* application = nullptr;
    if (!application) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        application = new QApplication(argc, argv);
    }
}

monitor::MonitorApp& Monitor() {
    static monitor::MonitorApp app({}, fuzz::ScratchFolder(),
                                   fuzz::ScratchFolder() + "/Vantoris.ini");
    return app;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// What a layout holds, as text.
std::string Describe(const monitor::CVistra2Doc& doc) {
    std::string text = std::to_string(doc.WindowPosition().x()) + "," +
                       std::to_string(doc.WindowPosition().y()) + " " +
                       std::to_string(doc.Width()) + "x" + std::to_string(doc.Height()) + " mode " +
                       std::to_string(doc.BackgroundMode()) + "\n";
    for (const auto& item : doc.Items()) {
        const monitor::ItemRecord& r = item->Record();
        text += r.module + "|" + r.type + "|" + r.clsid + "|" + std::to_string(r.x) + "|" +
                std::to_string(r.y) + "|" + std::to_string(r.address) + "|" +
                std::to_string(r.point) + "|" + r.server + "|" + Hex(r.blob) + "\n";
    }
    const CDib& picture = doc.Background();
    const auto bits = picture.ImageBits();
    text += "picture " + std::to_string(picture.GetDimensions().width()) + "x" +
            std::to_string(picture.GetDimensions().height()) + " " +
            std::to_string(picture.BitsPerPixel()) + " " +
            Hex(std::vector<uint8_t>(bits.begin(), bits.end()));
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::SetLogHook(nullptr);
    EnsureApplication();
    monitor::CVistra2Doc doc(Monitor());
    platform::MemoryStream file(std::vector<uint8_t>(data, data + size));
    try {
        doc.ReadLayout(file);
    } catch (const platform::ArchiveError&) {
        return 0;  // malformed: refused, as it must be
    } catch (const CDibUserException&) {
        return 0;
    }
    platform::MemoryStream written;
    doc.WriteLayout(written);
    monitor::CVistra2Doc again(Monitor());
    platform::MemoryStream back(written.TakeData());
    try {
        again.ReadLayout(back);
    } catch (const std::exception& e) {
        FUZZ_CHECK(false, std::string("a written layout does not read back: ") + e.what());
    }
    FUZZ_CHECK(!again.OldFormat(), "a written layout reads as the old format");
    FUZZ_CHECK(Describe(again) == Describe(doc),
               "layout read back as\n" + Describe(again) + "\ninstead of\n" + Describe(doc));
    return 0;
}
