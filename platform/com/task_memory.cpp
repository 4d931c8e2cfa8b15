/*
 * Task memory sits on malloc and free, and TaskStrDup allocates through TaskAlloc, so its copies
 * go back through TaskFree.
 */
#include "platform/com/task_memory.h"

#include <cstdlib>
#include <cstring>

namespace platform {

// Zero bytes become one so that an empty request does not come back null.
void* TaskAlloc(size_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }

void TaskFree(void* p) { std::free(p); }

char* TaskStrDup(std::string_view text) {
  auto* p = static_cast<char*>(TaskAlloc(text.size() + 1));
  if (!p) return nullptr;
  if (!text.empty()) std::memcpy(p, text.data(), text.size());
  p[text.size()] = '\0';
  return p;
}

}  // namespace platform
