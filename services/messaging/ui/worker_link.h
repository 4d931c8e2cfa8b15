// How the settings dialogs hand work to the service's worker: the job runs
// on the worker with the service's context and returns what the GUI thread
// does with its result; that is dropped when the windows are gone by then.
#pragma once

#include <functional>

#include "services/messaging/service_context.h"

namespace notifex {

using GuiContinuation = std::function<void()>;
using WorkerJob = std::function<GuiContinuation(CServiceContext&)>;
using RunOnWorker = std::function<void(WorkerJob)>;

}  // namespace notifex
