/*
 * Parses a report file's JSON and reads an object's fields with checks. Any wrong shape becomes a
 * CReportFileError that names the file and the place in it. CJsonFields rejects unknown keys when
 * it is made. Its getters are either required, failing on a missing key, or take a fallback,
 * failing only when the key is present with the wrong type.
 */
#include "manager/reports/json_fields.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <cmath>
#include <limits>

namespace manager::reports {
namespace {

// The key views are not null-terminated, so their size is passed along with the data.
QString Key(std::string_view key) {
    return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

}  // namespace

QJsonObject ParseJsonObject(const QByteArray& bytes, const std::string& fileName) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // The message carries Qt's reason and the byte offset where parsing stopped.
    if (error.error != QJsonParseError::NoError) {
        throw CReportFileError(fileName + ": not a JSON document (" +
                               error.errorString().toStdString() + " at byte " +
                               std::to_string(error.offset) + ")");
    }
    // A well-formed document whose top level is an array is refused as well.
    if (!document.isObject()) throw CReportFileError(fileName + ": the file holds no JSON object");
    return document.object();
}

CJsonFields::CJsonFields(const QJsonObject& object, std::string fileName, std::string where,
                         std::initializer_list<std::string_view> known)
    : object_(object), fileName_(std::move(fileName)), where_(std::move(where)) {
    // Each key of the object must be in known; the first unknown key found throws, naming the key.
    for (auto it = object_.begin(); it != object_.end(); ++it) {
        const std::string key = it.key().toStdString();
        bool found = false;
        for (std::string_view k : known) found = found || k == key;
        if (!found) Fail("unknown key '" + key + "'");
    }
}

// An empty where_ gives "file: what", otherwise "file: where: what".
void CJsonFields::Fail(std::string_view what) const {
    std::string message = fileName_ + ": ";
    if (!where_.empty()) message += where_ + ": ";
    throw CReportFileError(message + std::string(what));
}

bool CJsonFields::Has(std::string_view key) const {
    return object_.contains(Key(key));
}

QJsonValue CJsonFields::Value(std::string_view key) const {
    return object_.value(Key(key));
}

QJsonValue CJsonFields::Required(std::string_view key) const {
    if (!Has(key)) Fail("'" + std::string(key) + "' is missing");
    return Value(key);
}

std::string CJsonFields::TextOf(const QJsonValue& value, std::string_view what) const {
    if (!value.isString()) Fail("'" + std::string(what) + "' must be a text");
    return value.toString().toStdString();
}

int CJsonFields::IntOf(const QJsonValue& value, std::string_view what) const {
    // NaN as the default makes a value that is not a number fail the trunc comparison too. The
    // range check keeps the cast defined: 3.0 gives 3, while 3.5 and 3e10 fail.
    const double d = value.toDouble(std::numeric_limits<double>::quiet_NaN());
    if (!value.isDouble() || std::trunc(d) != d || d < std::numeric_limits<int>::min() ||
        d > std::numeric_limits<int>::max()) {
        Fail("'" + std::string(what) + "' must be a whole number");
    }
    return static_cast<int>(d);
}

std::string CJsonFields::Text(std::string_view key) const {
    return TextOf(Required(key), key);
}

std::string CJsonFields::TextOr(std::string_view key, std::string fallback) const {
    // A key present with the wrong type still fails; only an absent key takes the fallback.
    return Has(key) ? TextOf(Value(key), key) : std::move(fallback);
}

int CJsonFields::Int(std::string_view key) const {
    return IntOf(Required(key), key);
}

std::optional<int> CJsonFields::OptionalInt(std::string_view key) const {
    // A key holding null counts as present, so it fails as not a whole number instead of giving
    // nullopt.
    if (!Has(key)) return std::nullopt;
    return IntOf(Value(key), key);
}

double CJsonFields::Number(std::string_view key) const {
    const QJsonValue value = Required(key);
    // Only finite numbers pass, and unlike Int a fraction is allowed.
    if (!value.isDouble() || !std::isfinite(value.toDouble())) {
        Fail("'" + std::string(key) + "' must be a number");
    }
    return value.toDouble();
}

bool CJsonFields::BoolOr(std::string_view key, bool fallback) const {
    if (!Has(key)) return fallback;
    const QJsonValue value = Value(key);
    // Only JSON true or false; 0, 1 and "true" are refused.
    if (!value.isBool()) Fail("'" + std::string(key) + "' must be true or false");
    return value.toBool();
}

QJsonArray CJsonFields::Array(std::string_view key) const {
    const QJsonValue value = Required(key);
    if (!value.isArray()) Fail("'" + std::string(key) + "' must be a list");
    return value.toArray();
}

QJsonArray CJsonFields::ArrayOr(std::string_view key) const {
    // An absent key gives an empty list, the same as [] in the file.
    return Has(key) ? Array(key) : QJsonArray();
}

QJsonObject CJsonFields::Object(std::string_view key) const {
    const QJsonValue value = Required(key);
    if (!value.isObject()) Fail("'" + std::string(key) + "' must be an object");
    return value.toObject();
}

}  // namespace manager::reports
