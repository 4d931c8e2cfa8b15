// A raw receipt through libcups to a CUPS server that the test starts on
// loopback, with a raw queue whose device is a file; the test reads the
// document the scheduler received. Skipped where no cupsd is installed.

#include <cups/cups.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "receipts_test_support.h"
#include "services/database/receipts/print_queue.h"

namespace {

using receipts_test::TempDir;
using receipts_test::TestLog;

constexpr char kCupsd[] = "/usr/sbin/cupsd";

int FreeLoopbackPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

// cupsd in the foreground, owned by the test, with everything in a
// temporary folder; file: devices allowed.
class CupsServer {
public:
    CupsServer() : port_(FreeLoopbackPort()) {
        const std::string d = dir_.Path();
        for (const char* sub : {"state", "cache", "spool", "tmp", "log", "out"})
            std::filesystem::create_directories(d + "/" + sub);
        ::chmod((d + "/out").c_str(), 0777);
        ::chmod((d + "/tmp").c_str(), 0777);
        ::chmod(d.c_str(), 0755);
        std::ofstream(d + "/cupsd.conf") << "Listen 127.0.0.1:" << port_
                                         << "\nLogLevel warn\nPreserveJobFiles Yes\nDefaultAuthType None\nWebInterface No\n"
                                            "Browsing No\n<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
                                            "<Policy default>\n<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n";
        std::ofstream(d + "/cups-files.conf")
            << "FileDevice Yes\nServerRoot " << d << "\nStateDir " << d << "/state\nCacheDir " << d
            << "/cache\nRequestRoot " << d << "/spool\nTempDir " << d << "/tmp\nServerBin /usr/lib/cups\n"
            << "DataDir /usr/share/cups\nAccessLog " << d << "/log/access_log\nErrorLog " << d
            << "/log/error_log\nPageLog " << d << "/log/page_log\n"
            << (::getuid() == 0 ? "User nobody\nGroup nogroup\n" : "");
        pid_ = ::fork();
        if (pid_ == 0) {
            const std::string conf = d + "/cupsd.conf", files = d + "/cups-files.conf";
            ::execl(kCupsd, kCupsd, "-f", "-c", conf.c_str(), "-s", files.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        server_ = "127.0.0.1:" + std::to_string(port_);
        ::setenv("CUPS_SERVER", server_.c_str(), 1);
        cupsSetServer(server_.c_str());
    }
    ~CupsServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        ::unsetenv("CUPS_SERVER");
        cupsSetServer(nullptr);
    }
    CupsServer(const CupsServer&) = delete;
    CupsServer& operator=(const CupsServer&) = delete;

    // Waits until the server answers.
    bool WaitReady() {
        for (int i = 0; i < 200; ++i) {
            http_t* http = httpConnect2("127.0.0.1", port_, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 100, nullptr);
            if (http) {
                httpClose(http);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // A raw queue that writes its jobs to out/<name>.
    bool AddRawQueue(const std::string& name) {
        const std::string uri = "ipp://localhost/printers/" + name;
        const std::string device = "file://" + Output(name);
        ipp_t* request = ippNewRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
        ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, device.c_str());
        ippAddBoolean(request, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
        ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
        ippDelete(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/admin/"));
        return cupsLastError() <= IPP_STATUS_OK_CONFLICTING;
    }
    std::string Output(const std::string& name) const { return dir_.Path() + "/out/" + name; }
    std::string JobDocument(int job) const {
        char name[32];
        std::snprintf(name, sizeof name, "/spool/d%05d-001", job);
        return dir_.Path() + name;
    }
    std::string Log() const { return dir_.Path() + "/log/error_log"; }

private:
    TempDir dir_;
    int port_;
    std::string server_;
    pid_t pid_ = -1;
};

TEST(CupsSpoolerTest, RawJobReachesTheQueueUnchanged) {
    if (::access(kCupsd, X_OK) != 0) GTEST_SKIP() << "no cupsd here";
    CupsServer cups;
    ASSERT_TRUE(cups.WaitReady());
    ASSERT_TRUE(cups.AddRawQueue("receipt")) << cupsLastErrorString();
    TestLog log;
    receipts::PrintContext context;
    context.spooler = receipts::MakeCupsSpooler();
    const std::string text = std::string("\x1B@Receipt 42\nVolume: 12.50\n\x0C\0tail", 32);
    platform::Event stop(true);
    receipts::PrintQueueThread({{"42", "7", "1", "receipt", "", text, "-1"}, {"42", "7", "1", "nosuch", "", text, "-1"}},
                               context, stop);
    EXPECT_EQ(log.Count("q-HubroS-RUN-PRQ:    Windows printout[42:1] to[receipt] Reel[7] with Receipt[] to spooler "
                        "-> SUCCESS"),
              1);
    EXPECT_EQ(log.Count("spooler[nosuch] with Receipt[] ->  Printer is offline -> FAILED"), 1);
    EXPECT_EQ(log.Count("x-HubroS-RUN-PRQ:    Dummy row"), 2);
    // The document as the scheduler received it (kept by PreserveJobFiles),
    // whatever the queue does with it afterwards.
    EXPECT_EQ(support_test::ReadFile(cups.JobDocument(1)), text) << support_test::ReadFile(cups.Log());
}

}  // namespace
