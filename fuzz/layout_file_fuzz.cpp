// The layout file reader on any bytes: a file is read as the monitor opens it
// (the current format, after any archive error the old one from the start),
// and what it read, written again and read back, reads the same. A file that
// reads is then opened in the run mode's main window, as the program opens
// it: its size and positions reach the window's arithmetic (the sizing to the
// layout, the fit, a paint of part of the view), and the window stays within
// the desktop, opening where a screen shows it.

#include <QApplication>
#include <QImage>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "brand/dib.h"
#include "fuzz/fuzz_support.h"
#include "monitor/doc_view.h"
#include "monitor/go_ocx.h"
#include "monitor/main_frame.h"
#include "monitor/monitor_app.h"
#include "monitor/vistra2_doc.h"
#include "monitor/vistra2_view.h"
#include "monitor/window_bounds.h"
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

bool InBounds(int64_t value, int64_t lowest, int64_t highest) {
    return value >= lowest && value <= highest;
}

// The file opened in the run mode's main window (the items without controls:
// the scratch folder holds no control library).
void OpenInTheMainWindow(const uint8_t* data, size_t size) {
    // The monitor makes its program folder current; the fuzzer's relative
    // paths stay the caller's.
    struct KeepCurrentFolder {
        std::filesystem::path folder = std::filesystem::current_path();
        ~KeepCurrentFolder() {
            std::error_code ec;
            std::filesystem::current_path(folder, ec);
        }
    } keep;
    const std::string path = fuzz::ScratchFolder() + "/opened.pxl";
    fuzz::WriteFile(path, std::string_view(reinterpret_cast<const char*>(data), size));
    monitor::CVistra2Doc doc(Monitor());
    monitor::CMainFrame frame(Monitor(), doc);
    // The document's own opening (the frame's would add to the user's recent files).
    if (!doc.OnOpenDocument(path)) return;
    const QSize desktop = monitor::DesktopArea();
    const auto withinDesktop = [&](const char* when) {
        const QSize outer = frame.frameGeometry().size();
        FUZZ_CHECK(outer.width() <= desktop.width() && outer.height() <= desktop.height(),
                   std::string("the main window is larger than the desktop ") + when);
    };
    withinDesktop("once the layout is loaded");
    const QRect window = frame.frameGeometry();
    FUZZ_CHECK(monitor::PositionOnAScreen(window.topLeft(), window.width()) == window.topLeft(),
               "the main window opens where no screen shows it");
    FUZZ_CHECK(InBounds(doc.Width(), 0, monitor::kLargestExtent) &&
                   InBounds(doc.Height(), 0, monitor::kLargestExtent),
               "a layout size beyond what a window takes");
    const monitor::CVistra2View& view = frame.View();
    for (const auto& item : doc.Items()) {
        FUZZ_CHECK(InBounds(item->X(), monitor::kLowestPosition, monitor::kHighestPosition) &&
                       InBounds(item->Y(), monitor::kLowestPosition, monitor::kHighestPosition),
                   "an item position beyond what a window takes");
        FUZZ_CHECK(item->parentWidget() == &view && item->pos() == QPoint(item->X(), item->Y()),
                   "an item's window is not where its record says");
    }
    // A paint of part of the view, as a control's repaint asks: where the
    // first item stands, or else the view's bottom right corner.
    QImage part(16, 16, QImage::Format_RGB32);
    const QPoint at = doc.Items().empty() ? QPoint(0, 0) : doc.Items().front()->pos();
    QRect area = QRect(at, part.size()) & view.rect();
    if (area.isEmpty()) area = QRect(view.rect().bottomRight() - QPoint(15, 15), part.size());
    frame.View().render(&part, QPoint(), QRegion(area & view.rect()));
    doc.UpdateAllViews(nullptr, monitor::HINT_FIT);
    withinDesktop("after the fit");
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
    OpenInTheMainWindow(data, size);
    return 0;
}
