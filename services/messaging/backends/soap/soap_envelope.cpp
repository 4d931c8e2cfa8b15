/*
 * Writes and reads the web service's SOAP 1.1 messages with Qt's XML stream classes. BuildEnvelope
 * puts the login and one Tank element per CTank inside UpdateTankData. ParseReply scans the answer
 * for the first Fault in the SOAP namespace or the first UpdateTankDataResult and turns it into a
 * CReply.
 */
#include "services/messaging/backends/soap/soap_envelope.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include "platform/text/cut_text.h"

namespace notifex::soap {

namespace {

constexpr const char* kSoapNamespace = "http://schemas.xmlsoap.org/soap/envelope/";

// The explicit length keeps any bytes after an embedded NUL; Qt converts invalid UTF-8 with its
// usual replacement character.
QString Q(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

std::string BuildEnvelope(const CUpdateRequest& request) {
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    // The soap prefix is declared before Envelope, so the declaration goes on that element; the
    // service namespace becomes the default from Body on, which leaves its elements unprefixed.
    w.writeNamespace(kSoapNamespace, "soap");
    w.writeStartElement(kSoapNamespace, "Envelope");
    w.writeStartElement(kSoapNamespace, "Body");
    w.writeDefaultNamespace(kNamespace);
    w.writeStartElement(kNamespace, "UpdateTankData");
    // writeTextElement escapes the text, so an '&' or '<' in a value cannot change the structure.
    w.writeTextElement(kNamespace, "WorkshopID", Q(request.workshopId));
    w.writeTextElement(kNamespace, "UserName", Q(request.userName));
    w.writeTextElement(kNamespace, "Password", Q(request.password));
    w.writeStartElement(kNamespace, "Tanks");
    for (const CTank& t : request.tanks) {
        w.writeStartElement(kNamespace, "Tank");
        w.writeTextElement(kNamespace, "TankNo", Q(t.tankNo));
        w.writeTextElement(kNamespace, "FluidName", Q(t.fluidName));
        w.writeTextElement(kNamespace, "PartNumber", Q(t.partNumber));
        w.writeTextElement(kNamespace, "Stock", Q(t.stock));
        w.writeTextElement(kNamespace, "MinLevel", Q(t.minimum));
        w.writeTextElement(kNamespace, "ReorderLevel", Q(t.reorder));
        w.writeTextElement(kNamespace, "MaxLevel", Q(t.maximum));
        w.writeTextElement(kNamespace, "TankUnit", Q(t.tankUnit));
        w.writeTextElement(kNamespace, "TankType", Q(t.tankType));
        w.writeEndElement();
    }
    w.writeEndElement();  // Tanks
    w.writeEndElement();  // UpdateTankData
    w.writeEndElement();  // Body
    w.writeEndElement();  // Envelope
    w.writeEndDocument();
    return out.toStdString();
}

CReply ParseReply(const std::string& xml) {
    CReply reply;
    QXmlStreamReader r(QByteArray::fromStdString(xml));
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement()) continue;
        // A fault counts only in the SOAP envelope namespace; the result element below is matched
        // by its local name in any namespace.
        if (r.name() == QLatin1String("Fault") && r.namespaceUri() == QLatin1String(kSoapNamespace)) {
            QString text;
            // The inner loop runs to the fault's end and keeps the last faultstring text; a fault
            // without one leaves the text empty.
            while (!r.atEnd() && !(r.isEndElement() && r.name() == QLatin1String("Fault"))) {
                r.readNext();
                if (r.isStartElement() && r.name() == QLatin1String("faultstring"))
                    text = r.readElementText();
            }
            // Only its start goes into the error log: a fault says what failed in
            // a line, and a failure is one line there.
            reply.problem = "SOAP fault: " + platform::CutText(text.toStdString(), kFaultTextBytes);
            return reply;
        }
        if (r.name() == QLatin1String("UpdateTankDataResult")) {
            bool number = false;
            // Blanks around the number are allowed: " 5 " gives 5, while "5x" or an empty element
            // is not a number.
            const int value = r.readElementText().trimmed().toInt(&number);
            if (!number) {
                reply.problem = "the result is not a number";
                return reply;
            }
            reply.ok = true;
            reply.result = value;
            return reply;
        }
    }
    // Reached when the answer ends without either element, or when the reader stops on malformed
    // XML.
    reply.problem = r.hasError() ? "unreadable reply: " + r.errorString().toStdString()
                                 : std::string("no result in the reply");
    return reply;
}

}  // namespace notifex::soap
