// The exception report of named threads: a hardware fault (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL) in any thread writes a report naming the thread (its
// registers and the top of its stack) to the log descriptor and to stderr,
// then the process ends, so that its supervisor restarts it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Installs the process-wide handlers. logFd: a descriptor opened beforehand
// (append mode) for the report, or -1 for stderr only. Async-signal-safe
// handlers: they use nothing but this descriptor, stderr and the stack.
void InstallExceptionReport(int logFd);
// Reads the local time zone's offsets for the report's time (TZ, else the
// system's zone), from now over the years ahead; InstallExceptionReport does it.
void ReadExceptionReportTimeZone();
void SetExceptionReportLogFd(int logFd);

// The report's local time of a UTC second, "YYYY-MM-DD HH:MM:SS", with the
// offset of the local time zone at that moment as read by
// InstallExceptionReport. Async-signal-safe: no allocation, no lock.
constexpr size_t kExceptionReportTimeSize = 20;
void FormatExceptionReportTime(int64_t utcSeconds, char out[kExceptionReportTimeSize]);

// Gives the calling thread an alternate signal stack, so that a fault caused
// by a stack overflow is still reported. Every named long-lived thread holds
// one for its lifetime; platform::StartThread gives every thread it starts
// one. Scopes nest: the destructor restores the stack that was in place.
class ExceptionReportThreadScope {
 public:
  ExceptionReportThreadScope();
  ~ExceptionReportThreadScope();
  ExceptionReportThreadScope(const ExceptionReportThreadScope&) = delete;
  ExceptionReportThreadScope& operator=(const ExceptionReportThreadScope&) = delete;

 private:
  void* stack_ = nullptr;
  unsigned long size_ = 0;
  void* previousStack_ = nullptr;
  unsigned long previousSize_ = 0;
};

}  // namespace platform
