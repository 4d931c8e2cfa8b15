/*
 * Reports a hardware fault in any thread: the handler formats the thread name, local time,
 * exception code, registers and 64 stack words into a stack buffer, writes it to the log
 * descriptor and stderr, then re-raises the signal. The time comes from a zone table built at
 * install and a hand-written date conversion, as localtime cannot run in a handler.
 * ExceptionReportThreadScope gives a thread the alternate stack that SA_ONSTACK makes the handler
 * use.
 */
#include "platform/sync/exception_report.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#include "platform/fs/fd_io.h"
#include "platform/sync/thread.h"
#include "platform/time/zone_offsets.h"

namespace platform {

namespace {

// Loaded atomically in the handler; -1 writes the report to stderr only.
std::atomic<int> g_logFd{-1};
// localtime is not safe in a handler: the zone's offsets are read at install,
// for the years ahead, so that the report follows a daylight-saving change.
ZoneOffsetTable g_zone;
constexpr int kZoneYears = 40;

// A fixed buffer filled with async-signal-safe formatting.
struct Text {
  char buf[4096];
  size_t n = 0;
  void Put(const char* s) {
    while (*s && n < sizeof buf) buf[n++] = *s++;
  }
  void Hex(uint64_t v, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
      // Prints exactly digits hex digits, high first, dropping higher bits: Hex(0x1F, 4) gives
      // 001F.
      if (n < sizeof buf) buf[n++] = "0123456789ABCDEF"[(v >> (4 * i)) & 0xF];
    }
  }
  // Zero-padded to digits places, keeping only the lowest ones: Dec(7, 2) gives 07, Dec(123, 2)
  // gives 23.
  void Dec(long v, int digits) {
    char d[20];
    for (int i = digits - 1; i >= 0; --i) {
      d[i] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
    for (int i = 0; i < digits && n < sizeof buf; ++i) buf[n++] = d[i];
  }
};

// For SIGFPE the si_code picks integer divide, integer overflow or a general code; other signals
// give 0.
uint32_t ExceptionCode(int sig, int code) {
  switch (sig) {
    case SIGSEGV:
      return 0xC0000005;  // access violation
    case SIGBUS:
      return 0xC0000006;  // in-page error
    case SIGILL:
      return 0xC000001D;  // illegal instruction
    case SIGFPE:
      return code == FPE_INTDIV ? 0xC0000094 : code == FPE_INTOVF ? 0xC0000095 : 0xC0000090;
    default:
      return 0;
  }
}

// Turns days since 1970-01-01 into a Gregorian date, counting 400-year eras whose years start on 1
// March so the leap day comes last; z = 0 gives era 4, doe 135080, yoe 369, doy 306, mp 10, so
// 1970-01-01.
void CivilFromDays(long z, long* y, unsigned* m, unsigned* d) {
  z += 719468;
  long era = (z >= 0 ? z : z - 146096) / 146097;
  unsigned doe = static_cast<unsigned>(z - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long yy = static_cast<long>(yoe) + era * 400;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = yy + (*m <= 2);
}

void OnFault(int sig, siginfo_t* info, void* context) {
  Text t;
  const char* name = CurrentThreadName();
  t.Put("Exception section[");
  t.Put(name && *name ? name : "unnamed thread");
  t.Put("]\n");
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  char when[kExceptionReportTimeSize];
  FormatExceptionReportTime(now.tv_sec, when);
  t.Put(when);
  t.Put("--Exception error\n");
  t.Put("ExceptionCode:");
  t.Hex(ExceptionCode(sig, info->si_code), 8);
  t.Put(" Flags:");
  t.Hex(static_cast<uint32_t>(info->si_code), 8);
  t.Put(" Address:");
  t.Hex(reinterpret_cast<uintptr_t>(info->si_addr), 16);
  t.Put(" Signal:");
  t.Dec(sig, 2);
  t.Put("\nRegisters:\nThreadID=");
  t.Hex(static_cast<uint32_t>(::syscall(SYS_gettid)), 8);
  t.Put("\n");
  uint64_t sp = 0;
#if defined(__x86_64__)
  const greg_t* g = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
  struct {
    const char* name;
    int reg;
  } const ints[] = {{"Int:RAX=", REG_RAX}, {" RBX=", REG_RBX}, {" RCX=", REG_RCX}, {" RDX=", REG_RDX},
                    {" RDI=", REG_RDI},    {" RSI=", REG_RSI}, {"\nInt:R8=", REG_R8}, {" R9=", REG_R9},
                    {" R10=", REG_R10},    {" R11=", REG_R11}, {" R12=", REG_R12}, {" R13=", REG_R13},
                    {" R14=", REG_R14},    {" R15=", REG_R15}, {"\nControl:RBP=", REG_RBP}, {" RIP=", REG_RIP},
                    {" Flag=", REG_EFL},   {" RSP=", REG_RSP}};
  for (const auto& r : ints) {
    t.Put(r.name);
    t.Hex(static_cast<uint64_t>(g[r.reg]), 16);
  }
  t.Put(" CS=");
  // The low 16 bits of the combined CS/GS/FS register word are CS.
  t.Hex(static_cast<uint64_t>(g[REG_CSGSFS]) & 0xFFFF, 4);
  t.Put("\n\n");
  sp = static_cast<uint64_t>(g[REG_RSP]);
#else
  (void)context;
  t.Put("Registers of this processor are not reported\n\n");
  // Without a register context the dump starts at the local buffer's address, inside the handler's
  // own stack.
  sp = reinterpret_cast<uintptr_t>(&t);
#endif
  // 64 words from the stack pointer; words past readable memory show as ????????.
  uint32_t words[64];
  size_t got = 0;
  iovec local{words, sizeof words};
  iovec remote{reinterpret_cast<void*>(sp), sizeof words};
  while (got < sizeof words) {
    local.iov_base = reinterpret_cast<char*>(words) + got;
    local.iov_len = remote.iov_len = sizeof words - got;
    remote.iov_base = reinterpret_cast<void*>(sp + got);
    // Reading through process_vm_readv on the own process lets an unreadable page end the copy
    // with a short count or an error instead of a second fault.
    ssize_t r = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  t.Put("Stack:\n");
  for (int line = 0; line < 8; ++line) {
    for (int i = 0; i < 8; ++i) {
      size_t ix = static_cast<size_t>(line * 8 + i);
      // A word prints only when all four of its bytes were read: with got = 10, words 0 and 1
      // print.
      if ((ix + 1) * 4 <= got) {
        t.Hex(words[ix], 8);
      } else {
        t.Put("????????");
      }
      t.Put(" ");
    }
    t.Put("\n");
  }
  int fd = g_logFd.load();
  if (fd >= 0) WriteAll(fd, t.buf, t.n);
  WriteAll(STDERR_FILENO, t.buf, t.n);
  // The process ends with the signal's own default action (a core where enabled).
  signal(sig, SIG_DFL);
  raise(sig);
  _exit(128 + sig);
}

}  // namespace

void SetExceptionReportLogFd(int logFd) { g_logFd = logFd; }

void FormatExceptionReportTime(int64_t utcSeconds, char out[kExceptionReportTimeSize]) {
  const int64_t local = utcSeconds + g_zone.OffsetAt(utcSeconds);
  // Floor division: a time before 1970 still gives a day and a time of day.
  int64_t days = local / 86400, rest = local % 86400;
  // utcSeconds -1 at offset 0 gives days -1 and rest 86399, so 1969-12-31 23:59:59.
  if (rest < 0) rest += 86400, --days;
  long y;
  unsigned m, d;
  CivilFromDays(static_cast<long>(days), &y, &m, &d);
  Text t;
  t.Dec(y, 4), t.Put("-"), t.Dec(m, 2), t.Put("-"), t.Dec(d, 2), t.Put(" ");
  t.Dec(static_cast<long>(rest / 3600), 2), t.Put(":"), t.Dec(static_cast<long>(rest / 60 % 60), 2), t.Put(":");
  t.Dec(static_cast<long>(rest % 60), 2);
  // The format fills exactly 19 characters for a four-digit year, leaving room for the terminator.
  const size_t n = t.n < kExceptionReportTimeSize - 1 ? t.n : kExceptionReportTimeSize - 1;
  memcpy(out, t.buf, n);
  out[n] = '\0';
}

void ReadExceptionReportTimeZone() {
  // From two days back, so that the table holds the offset in force now.
  g_zone.Build(static_cast<int64_t>(time(nullptr)) - 2 * 86400, kZoneYears);
}

void InstallExceptionReport(int logFd) {
  g_logFd = logFd;
  ReadExceptionReportTimeZone();
  struct sigaction sa {};
  sa.sa_sigaction = OnFault;
  // SA_ONSTACK runs the handler on the thread's alternate stack where a scope set one; otherwise
  // on the faulting stack.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigaction(sig, &sa, nullptr);
}

// When mmap or sigaltstack fails, stack_ stays null, so the destructor does nothing and the
// thread's setting is untouched.
ExceptionReportThreadScope::ExceptionReportThreadScope() {
  size_ = 64 * 1024;
  void* p = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (p == MAP_FAILED) return;
  stack_t ss{};
  ss.ss_sp = p;
  ss.ss_size = size_;
  stack_t previous{};
  if (sigaltstack(&ss, &previous) != 0) {
    ::munmap(p, size_);
    return;
  }
  stack_ = p;
  // Only an enabled previous stack is remembered; otherwise the destructor disables the alternate
  // stack.
  if (!(previous.ss_flags & SS_DISABLE)) {
    previousStack_ = previous.ss_sp;
    previousSize_ = previous.ss_size;
  }
}

ExceptionReportThreadScope::~ExceptionReportThreadScope() {
  if (!stack_) return;
  // A scope nested in another one (or in the sanitizer's own stack) hands the
  // outer stack back rather than leaving the thread without one.
  stack_t ss{};
  if (previousStack_) {
    ss.ss_sp = previousStack_;
    ss.ss_size = previousSize_;
  } else {
    ss.ss_flags = SS_DISABLE;
  }
  // Switched away before unmapping, so the thread never points at a freed alternate stack.
  sigaltstack(&ss, nullptr);
  ::munmap(stack_, size_);
}

}  // namespace platform
