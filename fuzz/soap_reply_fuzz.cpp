// The web service's answer as the SOAP back-end reads it, and the request it
// writes: any answer is read without a fault and gives a result or a reason
// (a fault's text held to its bound, in whole characters), and every text put
// into a request reads back from it unchanged (as UTF-8 makes it).
//
// Input: a workshop id (length-prefixed), then the answer.

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/archive/text_codec.h"
#include "services/messaging/backends/soap/soap_envelope.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const std::string workshop = in.Text(200);
    const std::vector<uint8_t> rest = in.Rest();
    const std::string answer(rest.begin(), rest.end());

    const notifex::soap::CReply reply = notifex::soap::ParseReply(answer);
    FUZZ_CHECK(reply.ok == reply.problem.empty(), "a reply with both a result and a problem, or neither");
    // A fault's text reaches the error log: its start only, whole characters.
    if (reply.problem.rfind("SOAP fault: ", 0) == 0) {
        const std::string text = reply.problem.substr(12);
        FUZZ_CHECK(text.size() <= notifex::soap::kFaultTextBytes, "a fault's text kept beyond its bound");
        FUZZ_CHECK(platform::detail::IsValidUtf8(text), "a fault's text cut inside a character");
    }

    notifex::soap::CUpdateRequest request;
    request.workshopId = workshop;
    request.tanks.push_back({workshop, workshop, "", "", "", "", "", "", ""});
    const std::string envelope = notifex::soap::BuildEnvelope(request);
    // XML 1.0 cannot carry most control characters: they are the only texts
    // that may not come back.
    const QString expected = QString::fromUtf8(workshop.data(), static_cast<qsizetype>(workshop.size()));
    bool carried = true;
    for (QChar c : expected) {
        if (c.unicode() < 0x20 && c != '\t' && c != '\n' && c != '\r') carried = false;
        if (c.unicode() == 0xFFFE || c.unicode() == 0xFFFF || c.isSurrogate()) carried = false;
    }
    QXmlStreamReader r(QByteArray::fromStdString(envelope));
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == QLatin1String("WorkshopID")) {
            const QString back = r.readElementText();
            if (carried && !expected.contains('\r'))
                FUZZ_CHECK(back == expected, "the workshop id did not come back");
            break;
        }
    }
    if (carried) FUZZ_CHECK(!r.hasError(), "the request is not well-formed XML");
    return 0;
}
