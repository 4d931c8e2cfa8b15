// The bitmap reader on any bytes, alone and inside an archive: a picture it
// takes converts, draws and writes back to a file that reads the same.
//
// Input: a flags byte, the source offset of the unscaled drawing, then the
// bytes of the BMP file.

#include <QImage>
#include <QPainter>
#include <vector>

#include "brand/dib.h"
#include "fuzz/fuzz_support.h"
#include "platform/archive/archive.h"
#include "platform/archive/byte_stream.h"
#include "platform/log/log_hook.h"

namespace {

std::vector<uint8_t> Bytes(std::span<const uint8_t> s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

void CheckPicture(CDib& dib, QPoint src) {
    const QSize size = dib.GetDimensions();
    FUZZ_CHECK(size.width() > 0 && size.height() > 0, "a picture without a size was taken");
    const QImage image = dib.ToImage();
    if (!image.isNull()) FUZZ_CHECK(image.size() == size, "the image is not the picture's size");

    QImage canvas(64, 64, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        dib.Draw(painter, QRect(QPoint(0, 0), size), src);
        dib.Draw(painter, QRect(0, 0, 32, 16));
    }

    // Written and read again, the picture is the same.
    platform::MemoryStream out;
    FUZZ_CHECK(dib.Write(out) == CDib::kOk, "a picture that was read does not write");
    platform::MemoryStream back(out.TakeData());
    CDib again;
    FUZZ_CHECK(again.Read(back) == CDib::kOk, "a written picture does not read");
    FUZZ_CHECK(again.GetDimensions() == size, "the size changed in the round trip");
    FUZZ_CHECK(Bytes(again.ImageBits()) == Bytes(dib.ImageBits()),
               "the pixels changed in the round trip");
    FUZZ_CHECK(Bytes(again.ColourTable()) == Bytes(dib.ColourTable()),
               "the colours changed in the round trip");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::SetLogHook(nullptr);
    fuzz::Input in(data, size);
    const uint8_t flags = in.U8();
    const QPoint src(in.U8() % 64, in.U8() % 64);
    const std::vector<uint8_t> file = in.Rest();

    CDib dib;
    if (flags & 1) {
        // Inside an archive, as a layout file embeds it, with a value before and after.
        std::vector<uint8_t> archived = {0x2A, 0x00};
        archived.insert(archived.end(), file.begin(), file.end());
        platform::MemoryStream stream(archived);
        platform::CArchive ar(stream, platform::CArchive::load);
        try {
            uint16_t before;
            ar >> before;
            dib.Serialize(ar);
            FUZZ_CHECK(dib.IsValid(), "Serialize returned without a picture");
            FUZZ_CHECK(ar.Stream().Position() <= archived.size(), "read past the archive");
        } catch (const CDibUserException&) {
            FUZZ_CHECK(!dib.IsValid(), "a failed load kept a picture");
            return 0;
        } catch (const platform::ArchiveError&) {
            return 0;
        }
    } else {
        platform::MemoryStream stream(file);
        const int result = dib.Read(stream);
        FUZZ_CHECK(result <= 0 && result >= CDib::kShortImage, "unknown result");
        FUZZ_CHECK((result == CDib::kOk) == dib.IsValid(),
                   "the result does not say whether there is a picture");
        if (result != CDib::kOk) return 0;
        FUZZ_CHECK(stream.Position() <= file.size(), "read past the file");
    }
    CheckPicture(dib, src);
    return 0;
}
