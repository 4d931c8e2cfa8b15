/*
 * Adapts the forwarding functions to the ITransactionFollowUp interface that the transaction
 * handler calls. A CFollowUp owns one ForwardingContext and passes each call, with that context,
 * to QueueTransactionReceipts, ForwardToDrivers or HandToScriptServer. MakeServiceFollowUp builds
 * the context from the service's settings: receipt settings, the brand's system INI file and the
 * slow-call threshold. MakeFollowUp takes a given context.
 */
#include "services/database/forwarding/service_follow_up.h"

#include "brand/brand.h"
#include "platform/fs/paths.h"
#include "platform/fs/site_folder.h"

namespace forwarding {
namespace {

class CFollowUp final : public hubro::ITransactionFollowUp {
public:
    explicit CFollowUp(ForwardingContext ctx) : ctx_(std::move(ctx)) {}
    void QueueReceipts(platform::odbc::Connection& db, const support::CExtFormat& fmt) override {
        // Passes false for replayed, so receipts of every transaction that comes through here are
        // queued whenever the context has a print queue.
        QueueTransactionReceipts(db, fmt, ctx_, false);
    }
    void Forward(const support::CExtFormat& fmt) override { ForwardToDrivers(fmt, ctx_); }
    void HandToScriptServer(const support::CExtFormat& fmt) override { forwarding::HandToScriptServer(fmt); }

private:
    ForwardingContext ctx_;
};

}  // namespace

// Copies the four print settings, then sets both receipt folders through ReceiptFolderOf: one
// under the program folder and one under the site folder.
receipts::ReceiptSettings ReceiptSettingsOf(const hubro::CHubroSettings& settings,
                                            const std::string& programFolder) {
    receipts::ReceiptSettings r;
    r.printCsScNotZero = settings.printCsScNotZero;
    r.printCsCancel = settings.printCsCancel;
    r.pmPrintRetries = settings.pmPrintRetries;
    r.pmPrintRetryDelay = settings.pmPrintRetryDelay;
    r.receiptFolder = receipts::ReceiptFolderOf(programFolder);
    r.siteReceiptFolder = receipts::ReceiptFolderOf(platform::SiteFolder());
    return r;
}

std::unique_ptr<hubro::ITransactionFollowUp> MakeFollowUp(ForwardingContext ctx) {
    return std::make_unique<CFollowUp>(std::move(ctx));
}

std::unique_ptr<hubro::ITransactionFollowUp> MakeServiceFollowUp(const hubro::CServiceContext& context) {
    const char* systemIni = BrandGetINIFileName();
    // A null INI name from the brand becomes the empty string rather than a null pointer.
    ForwardingContext ctx =
        ServiceForwardingContext(ReceiptSettingsOf(context.settings, platform::ExecutableDir()), systemIni ? systemIni : "");
    // ServiceForwardingContext leaves slowDriverCallMs at 0; the service's moduleWaitMs sets it
    // here, so driver calls longer than that are logged.
    ctx.slowDriverCallMs = context.settings.moduleWaitMs;
    return MakeFollowUp(std::move(ctx));
}

}  // namespace forwarding
