/*
 * Carries the system database's tanks to the web service. UpdateTanks checks that the Url is
 * https, reads the Fluid table with ReadTanks into a CUpdateRequest and checks the abort flag. It
 * then posts BuildEnvelope's SOAP text with libcurl, collecting the answer through Collect into a
 * CAnswer capped at kAnswerLimit. A result from ParseReply is passed on when it is one of the
 * known codes. Client-side failures write one log line and return 102, while local database
 * failures return 1 to 3 without a line.
 */
#include "services/messaging/backends/soap/soap_client.h"

#include <curl/curl.h>

#include <memory>
#include <optional>

#include "platform/odbc/connection.h"
#include "services/messaging/backends/curl_support.h"
#include "services/messaging/backends/error_log.h"
#include "services/messaging/backends/soap/soap_envelope.h"

namespace notifex::soap {

namespace {

constexpr int kClientFailure = 102;
// Ample for the one result element or fault this client expects; a longer
// answer is no answer of the service's.
constexpr size_t kAnswerLimit = 64 * 1024;

void RecordFailure(const std::string& path, const std::string& what) {
    backend::AppendErrorLogLine(
        path, backend::ErrorLogStamp() + " c[" + std::to_string(kClientFailure) + "] " + what);
}

struct CAnswer {
    std::string text;
    bool tooLong = false;
};

// Taking less than was given ends the transfer.
size_t Collect(char* data, size_t size, size_t count, void* user) {
    auto* answer = static_cast<CAnswer*>(user);
    const size_t n = size * count;
    // Written as a subtraction so the sum cannot overflow; the text never exceeds the limit, so
    // the difference never wraps.
    if (n > kAnswerLimit - answer->text.size()) {
        answer->tooLong = true;
        return 0;
    }
    answer->text.append(data, n);
    return n;
}

// 0 and a filled request, or the local database's code (1 open, 2 read, 3 close).
int ReadTanks(const std::string& connectText, CUpdateRequest& request) {
    std::optional<platform::odbc::Connection> db;
    try {
        db.emplace(connectText);
    } catch (const platform::odbc::DbError&) {
        return 1;
    }
    try {
        auto rows = db->Query(
            "SELECT TankNo, FluidName, ArtikelNumber, Stock, Min, Reorder, Max, TankUnit, TankType "
            "FROM Fluid ORDER BY TankNo");
        while (rows.Next()) {
            request.tanks.push_back({rows.Get("TankNo"), rows.Get("FluidName"), rows.Get("ArtikelNumber"),
                                     rows.Get("Stock"), rows.Get("Min"), rows.Get("Reorder"),
                                     rows.Get("Max"), rows.Get("TankUnit"), rows.Get("TankType")});
        }
    } catch (const platform::odbc::DbError&) {
        return 2;
    }
    db->Close();
    // Close is checked by asking again: a connection still open after it gives code 3.
    return db->IsOpen() ? 3 : 0;
}

}  // namespace

int UpdateTanks(const CSoapSettings& s) {
    if (s.url.rfind("https://", 0) != 0) {
        RecordFailure(s.errorLog, s.url.empty() ? "t[no Url in the client file]"
                                                : "t[the Url is not https; nothing was sent]");
        return kClientFailure;
    }
    CUpdateRequest request;
    request.workshopId = s.workshopId;
    request.userName = s.userName;
    request.password = s.password;
    // Local database codes 1 to 3 go back unlogged, before any network use.
    if (const int local = ReadTanks(s.connectText, request); local != 0) return local;
    // The flag is tested after the tanks are read, so a stop raised during the database read still
    // prevents the post.
    if (s.abort && s.abort->load() != 0) {
        RecordFailure(s.errorLog, "t[stopped]");
        return kClientFailure;
    }

    curl::InitOnce();
    curl::EasyHandle easy(curl_easy_init());
    if (!easy) return kClientFailure;
    std::string envelope = BuildEnvelope(request);
    CAnswer answer;
    char errorText[CURL_ERROR_SIZE] = {0};
    curl::Slist headers(
        curl_slist_append(nullptr, "Content-Type: text/xml; charset=utf-8"));
    // curl_slist_append returns the head of the grown list, so the handle releases the list into
    // it and takes the result back.
    headers.reset(curl_slist_append(headers.release(),
                                    (std::string("SOAPAction: \"") + kAction + "\"").c_str()));
    CURL* c = easy.get();
    curl_easy_setopt(c, CURLOPT_URL, s.url.c_str());
    // libcurl refuses any scheme other than https for this handle.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    // NOSIGNAL keeps libcurl's timeouts from using signals, which matters when this runs on a
    // thread of a larger process.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // libcurl does not copy POSTFIELDS, so the envelope must live until perform returns; as a
    // local of this function, it does.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, envelope.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(envelope.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!s.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, s.caFile.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, s.connectTimeoutMs);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, s.totalTimeoutMs);
    curl::WatchAbort(c, s.abort);

    const CURLcode rc = curl_easy_perform(c);
    // The envelope held the password.
    std::fill(envelope.begin(), envelope.end(), '\0');
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // Tested before rc because a capped answer also shows up as a curl write error; this way the
    // log names the size.
    if (answer.tooLong) {
        RecordFailure(s.errorLog, "http[" + std::to_string(status) + "] t[the answer is longer than " +
                                      std::to_string(kAnswerLimit) + " bytes]");
        return kClientFailure;
    }
    if (rc != CURLE_OK) {
        RecordFailure(s.errorLog, "curl[" + std::to_string(static_cast<int>(rc)) + "] t[" +
                                      (errorText[0] ? errorText : curl_easy_strerror(rc)) + "]");
        return kClientFailure;
    }
    // Parsing comes before the status check, so a fault sent with status 500 is logged with its
    // text rather than as an unexpected status.
    const CReply reply = ParseReply(answer.text);
    if (!reply.ok) {
        RecordFailure(s.errorLog, "http[" + std::to_string(status) + "] t[" + reply.problem + "]");
        return kClientFailure;
    }
    if (status != 200) {
        RecordFailure(s.errorLog, "http[" + std::to_string(status) + "] t[unexpected status]");
        return kClientFailure;
    }
    // Any other number, even a valid integer, becomes 102 with a log line.
    switch (reply.result) {
        case 0:
        case 5:
        case 6:
        case 7:
        case 8:
            return reply.result;
        default:
            RecordFailure(s.errorLog, "t[unexpected result " + std::to_string(reply.result) + "]");
            return kClientFailure;
    }
}

}  // namespace notifex::soap
