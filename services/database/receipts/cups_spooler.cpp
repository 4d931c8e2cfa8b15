// Raw receipt jobs through libcups. The spooler's steps map to libcups:
// open = the named destination, a connection to the scheduler and the
// destination's information; start doc =
// cupsCreateDestJob (title "My Document"); start page = cupsStartDestDocument
// with the raw format; write = cupsWriteRequestData; end page =
// cupsFinishDestDocument; end doc = cupsCloseDestJob. A job left unfinished
// is cancelled when the printer is closed.
#include <cups/cups.h>

#include "services/database/receipts/spooler.h"

namespace receipts {
namespace {

class CupsJob final : public ISpoolJob {
public:
    CupsJob(cups_dest_t* dest, http_t* http, cups_dinfo_t* info) : dest_(dest), http_(http), info_(info) {}
    ~CupsJob() override {
        if (jobId_ > 0 && !closed_) cupsCancelDestJob(http_, dest_, jobId_);
        cupsFreeDestInfo(info_);
        httpClose(http_);
        cupsFreeDests(1, dest_);
    }
    CupsJob(const CupsJob&) = delete;
    CupsJob& operator=(const CupsJob&) = delete;

    bool StartDoc(const std::string& documentName) override {
        const ipp_status_t s = cupsCreateDestJob(http_, dest_, info_, &jobId_, documentName.c_str(), 0, nullptr);
        return s <= IPP_STATUS_OK_CONFLICTING && jobId_ > 0;
    }
    bool StartPage() override {
        if (jobId_ <= 0) return false;
        const http_status_t s =
            cupsStartDestDocument(http_, dest_, info_, jobId_, "My Document", CUPS_FORMAT_RAW, 0, nullptr, 0);
        documentOpen_ = s == HTTP_STATUS_CONTINUE;
        return documentOpen_;
    }
    bool Write(std::string_view data) override {
        return documentOpen_ && cupsWriteRequestData(http_, data.data(), data.size()) == HTTP_STATUS_CONTINUE;
    }
    bool EndPage() override {
        if (!documentOpen_) return false;
        documentOpen_ = false;
        return cupsFinishDestDocument(http_, dest_, info_) <= IPP_STATUS_OK_CONFLICTING;
    }
    bool EndDoc() override {
        if (jobId_ <= 0) return false;
        closed_ = cupsCloseDestJob(http_, dest_, info_, jobId_) <= IPP_STATUS_OK_CONFLICTING;
        return closed_;
    }

private:
    cups_dest_t* dest_;
    http_t* http_;
    cups_dinfo_t* info_;
    int jobId_ = 0;
    bool documentOpen_ = false;
    bool closed_ = false;
};

class CupsSpooler final : public ISpooler {
public:
    std::unique_ptr<ISpoolJob> Open(const std::string& printer) override {
        if (printer.empty()) return nullptr;
        cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, printer.c_str(), nullptr);
        if (!dest) return nullptr;
        // The job goes through the scheduler the destination was found on.
        http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
        if (!http) {
            cupsFreeDests(1, dest);
            return nullptr;
        }
        cups_dinfo_t* info = cupsCopyDestInfo(http, dest);
        if (!info) {
            httpClose(http);
            cupsFreeDests(1, dest);
            return nullptr;
        }
        return std::make_unique<CupsJob>(dest, http, info);
    }
};

}  // namespace

std::unique_ptr<ISpooler> MakeCupsSpooler() { return std::make_unique<CupsSpooler>(); }

}  // namespace receipts
