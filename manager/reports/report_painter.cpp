#include "manager/reports/report_painter.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <mutex>

#include "manager/reports/display_list.h"

namespace manager::reports {
namespace {

constexpr double kTwipsPerInch = 1440.0;
constexpr double kLineWidth = 15.0;  // twips

}  // namespace

void InstallReportFonts() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const char* face : {"MS Sans Serif", "Microsoft Sans Serif", "Arial"}) {
            QFont::insertSubstitution(QString::fromLatin1(face), QStringLiteral("Liberation Sans"));
        }
    });
}

namespace {

Qt::Alignment ToQt(CAlign align) {
    switch (align) {
        case CAlign::Centre:
            return Qt::AlignHCenter;
        case CAlign::Right:
            return Qt::AlignRight;
        case CAlign::Left:
            break;
    }
    return Qt::AlignLeft;
}

// The longest start of the text that fits the width, cut between characters.
QString CutToWidth(const QString& text, const QFontMetricsF& metrics, double width) {
    if (metrics.horizontalAdvance(text) <= width) return text;
    std::vector<qsizetype> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
        ends.push_back(at);
    }
    // Binary search for the last boundary whose prefix still fits.
    size_t low = 0, high = ends.size();
    while (low < high) {
        const size_t mid = (low + high) / 2;
        if (metrics.horizontalAdvance(text.left(ends[mid])) <= width) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low == 0 ? QString() : text.left(ends[low - 1]);
}

void PaintImage(QPainter& painter, const CRenderedReport& report, const CDisplayItem& item) {
    const auto it = report.pictures.find(item.text.toStdString());
    if (it == report.pictures.end() || it->second.isNull() || item.rect.isEmpty()) return;
    const QImage& image = it->second;
    const QSizeF fitted =
        QSizeF(image.size()).scaled(QSizeF(item.rect.size()), Qt::KeepAspectRatio);
    QPointF at(item.rect.left(), item.rect.top() + (item.rect.height() - fitted.height()) / 2);
    if (item.topRight) at = QPointF(item.rect.right() + 1 - fitted.width(), item.rect.top());
    painter.drawImage(QRectF(at, fitted), image);
}

}  // namespace

QTransform PaperTransform(const QPaintDevice& device, QPointF origin, double scale) {
    QTransform transform;
    transform.translate(origin.x(), origin.y());
    transform.scale(scale * device.logicalDpiX() / kTwipsPerInch,
                    scale * device.logicalDpiY() / kTwipsPerInch);
    return transform;
}

QFont ReportFont(const CFontSpec& spec, const QPaintDevice& device) {
    InstallReportFonts();
    QFont font(QString::fromStdString(spec.family));
    // The painter's transform already scales twips to the device: the size is given in
    // twips (20 to the point) and read back by the font at the device's resolution.
    font.setPointSizeF(spec.points * kTwipsPerInch / device.logicalDpiY());
    font.setBold(spec.bold);
    font.setItalic(spec.italic);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    return font;
}

QString FillFieldCodes(const QString& text, const CPageNumbering& numbering, const QString& date) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('%') && i + 1 < text.size()) {
            const QChar code = text[i + 1];
            if (code == QLatin1Char('p')) {
                out += QString::number(numbering.page);
                ++i;
                continue;
            }
            if (code == QLatin1Char('P')) {
                out += QString::number(numbering.pages);
                ++i;
                continue;
            }
            if (code == QLatin1Char('d')) {
                out += date;
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

void PaintPage(QPainter& painter, const CRenderedReport& report, int index) {
    if (!report.spool) return;
    const CPageNumbering numbering{index + 1, report.PageCount()};
    QPaintDevice& device = *painter.device();
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setPen(QPen(Qt::black, kLineWidth, Qt::SolidLine, Qt::FlatCap));
    for (const CDisplayItem& item : ReadItems(report.spool->ReadPage(index))) {
        switch (item.kind) {
            case CDisplayItem::Kind::Image:
                PaintImage(painter, report, item);
                break;
            case CDisplayItem::Kind::Line:
                painter.drawLine(QPointF(item.rect.left(), item.rect.top()),
                                 QPointF(item.rect.left() + item.rect.width(), item.rect.top()));
                break;
            case CDisplayItem::Kind::Text: {
                QString text = item.lateValue ? report.spool->ReadValue(item.lateValue) : item.text;
                if (item.fieldCodes) text = FillFieldCodes(text, numbering, report.dateText);
                if (text.isEmpty()) break;
                const QFont font = ReportFont(item.font, device);
                painter.setFont(font);
                const int flags = static_cast<int>(ToQt(item.align) | Qt::AlignTop) |
                                  Qt::TextSingleLine | Qt::TextDontClip;
                if (item.whole) {
                    painter.drawText(QRectF(item.rect), flags, text);
                } else {
                    const QFontMetricsF metrics(font, &device);
                    painter.drawText(QRectF(item.rect), flags,
                                     CutToWidth(text, metrics, item.rect.width()));
                }
                break;
            }
        }
    }
    painter.restore();
}

}  // namespace manager::reports
