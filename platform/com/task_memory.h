// Task-allocated memory: texts an interface hands to its caller, who frees them
// with TaskFree whatever side of a connection allocated them.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

void* TaskAlloc(size_t bytes);
void TaskFree(void* p);
// A zero-terminated copy of text in task memory (never null for a valid text).
char* TaskStrDup(std::string_view text);

}  // namespace platform
