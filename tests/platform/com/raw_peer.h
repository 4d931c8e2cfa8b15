// A peer that speaks the RPC wire by hand on a raw socket: a slow, broken or
// hostile client. Its own waits are in real time, so a test that moves a fake
// clock never ends them.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/class_registry.h"
#include "platform/com/engine_interfaces.h"
#include "platform/com/rpc_wire.h"

namespace testing_support {

class RawPeer {
 public:
  explicit RawPeer(int fd) : fd_(fd) {}
  ~RawPeer() { Close(); }
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  // On the engine class's Unix socket; null when it does not connect.
  static std::unique_ptr<RawPeer> Unix() {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::string path = platform::LocalServerSocketPath(platform::CLSID_Engine);
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    return Connected(fd, ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
  }
  // To the loopback TCP port from the source address given (any 127.x.y.z).
  static std::unique_ptr<RawPeer> Tcp(const char* from, uint16_t port) { return Connected(TcpFd(from, port), 0); }
  // A connected TCP socket from that source address, -1 on failure.
  static int TcpFd(const char* from, uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in src{}, dst{};
    src.sin_family = dst.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &src.sin_addr);
    ::inet_pton(AF_INET, "127.0.0.1", &dst.sin_addr);
    dst.sin_port = htons(port);
    // The source port is chosen by the connect: thousands of binds to one
    // address would each search the bound ports.
    int one = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool Write(const void* p, size_t n) { return ::send(fd_, p, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n); }
  // Says no more will come (the server reads the end of the stream), and keeps listening.
  void HalfClose() { ::shutdown(fd_, SHUT_WR); }
  bool Send(platform::rpc::ByteWriter& w) {
    auto& b = w.Finish();
    return Write(b.data(), b.size());
  }
  // The next message (type byte first); empty when the server closed or
  // nothing came within the time.
  std::vector<uint8_t> Receive(int ms = 5000) {
    uint8_t head[4];
    if (!ReadAll(head, 4, ms)) return {};
    uint32_t n = platform::rpc::ByteReader(head, 4).U32();
    std::vector<uint8_t> msg(n);
    if (n > platform::rpc::kMaxMessageBytes || !ReadAll(msg.data(), n, ms)) return {};
    return msg;
  }
  // The hello of a client of this version, and its acknowledgement.
  bool Hello() {
    platform::rpc::ByteWriter w;
    w.BeginMessage(platform::rpc::MsgType::kHello);
    w.U32(platform::rpc::kProtocolMagic);
    w.U16(platform::rpc::kProtocolVersionMin);
    w.U16(platform::rpc::kProtocolVersionMax);
    if (!Send(w)) return false;
    std::vector<uint8_t> ack = Receive();
    return ack.size() == 7 && ack[0] == static_cast<uint8_t>(platform::rpc::MsgType::kHelloAck) && ack[5] != 0;
  }
  // True when the server closed the connection within the time, whatever it
  // sent before (a TLS alert, for example).
  bool ReadToTheEnd(int ms = 5000) {
    uint8_t bytes[256];
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, ms) != 1) return false;
      if (::recv(fd_, bytes, sizeof bytes, 0) <= 0) return true;
    }
  }
  // True when the server closed the connection within the time.
  bool ClosedByServer(int ms = 5000) {
    uint8_t byte;
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1 && ::recv(fd_, &byte, 1, 0) <= 0;
  }

 private:
  static std::unique_ptr<RawPeer> Connected(int fd, int rc) {
    if (fd < 0 || rc != 0) {
      if (fd >= 0) ::close(fd);
      return nullptr;
    }
    return std::make_unique<RawPeer>(fd);
  }
  bool ReadAll(uint8_t* p, size_t n, int ms) {
    while (n > 0) {
      pollfd pfd{fd_, POLLIN, 0};
      if (::poll(&pfd, 1, ms) != 1) return false;
      ssize_t r = ::recv(fd_, p, n, 0);
      if (r <= 0) return false;
      p += r;
      n -= static_cast<size_t>(r);
    }
    return true;
  }

  int fd_;
};

}  // namespace testing_support
