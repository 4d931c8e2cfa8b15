// NotifexSOAP.so: sends the tanks of the system database to the web service
// named in the client file beside it (NorvathVMIWCFClient.ini), for the
// messaging service.
#pragma once

#include "platform/export.h"

// 0 or 5: updated; 1, 2, 3: the local database could not be opened, read or
// closed; 6, 7, 8: the service's own database failed (its answer); 102: the
// web service could not be used (see TanProbeMSSQLError.log beside the library).
VANTOR_EXPORT int SOAP_Update();

// 1: a call in progress gives up and none starts; 0: calls may go again.
VANTOR_EXPORT void NotifexSOAPAbort(int abort);
