// The follow-up of a stored transaction as the service runs it: receipts to
// the service's print queue, the service's driver list, the script server.
#pragma once

#include <memory>

#include "services/database/forwarding/transaction_forwarding.h"
#include "services/database/hubro_settings.h"
#include "services/database/request_handlers.h"
#include "services/database/transaction/transaction_seams.h"

namespace forwarding {

// The receipt settings of the service's settings; the receipt folders are
// `<site folder>/Reciept/PC/`, looked in first, and `<programFolder>/Reciept/PC/`.
receipts::ReceiptSettings ReceiptSettingsOf(const hubro::CHubroSettings& settings, const std::string& programFolder);

// Follow-up on a given context (tests).
std::unique_ptr<hubro::ITransactionFollowUp> MakeFollowUp(ForwardingContext ctx);

// The service's follow-up: its print queue and driver list, the engine on
// this PC, the brand's system INI file for [Ports], CUPS.
std::unique_ptr<hubro::ITransactionFollowUp> MakeServiceFollowUp(const hubro::CServiceContext& context);

}  // namespace forwarding
