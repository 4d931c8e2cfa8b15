#pragma once
// Strict reading of one JSON object of a report file: every key must be known, every
// value of the expected kind, and each failure names the file and the place
// ("StockRpt.json: control 'txtMin': ...") as a CReportFileError.

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "manager/reports/report_file_error.h"

namespace manager::reports {

// Parses a whole file's bytes into its top-level object.
QJsonObject ParseJsonObject(const QByteArray& bytes, const std::string& fileName);

class CJsonFields {
public:
    // `where` names the object in messages ("control 'txtMin'"); empty for the file's
    // top level. Keys outside `known` are refused at once.
    CJsonFields(const QJsonObject& object, std::string fileName, std::string where,
                std::initializer_list<std::string_view> known);

    bool Has(std::string_view key) const;
    std::string Text(std::string_view key) const;  // required
    std::string TextOr(std::string_view key, std::string fallback) const;
    int Int(std::string_view key) const;  // required, a whole number
    std::optional<int> OptionalInt(std::string_view key) const;
    double Number(std::string_view key) const;
    bool BoolOr(std::string_view key, bool fallback) const;
    QJsonArray Array(std::string_view key) const;  // required
    QJsonArray ArrayOr(std::string_view key) const;
    QJsonObject Object(std::string_view key) const;
    QJsonValue Value(std::string_view key) const;

    // A whole number of a JSON value that must be one (array elements).
    int IntOf(const QJsonValue& value, std::string_view what) const;
    std::string TextOf(const QJsonValue& value, std::string_view what) const;

    [[noreturn]] void Fail(std::string_view what) const;
    const std::string& FileName() const { return fileName_; }

private:
    QJsonValue Required(std::string_view key) const;

    QJsonObject object_;
    std::string fileName_;
    std::string where_;
};

}  // namespace manager::reports
