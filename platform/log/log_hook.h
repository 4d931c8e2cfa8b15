#pragma once
// The platform layer sits below the support library and never writes files
// itself: it reports through a hook that the program (its log writer) installs.

namespace platform {

using LogHook = void (*)(char category, const char* text);

// Installs the process's hook (nullptr: platform messages are dropped) and
// returns the previous one, so that a plug-in or a test can put it back.
LogHook SetLogHook(LogHook hook);
LogHook GetLogHook();

// Formats printf-style and hands the line to the hook; nothing when no hook is set.
void PlatformLog(char category, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace platform
