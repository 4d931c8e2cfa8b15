// Another PC flooding the engine's TLS port: `count` connects from a source
// address, each sending one byte (a TLS handshake record's type) and then
// nothing. Prints "connected N" once they are made and holds them until its
// standard input ends. With "close", each connect sends its byte and closes
// at once, the next following without a pause, and "connected N" comes after
// the last; then it ends. A process of its own, so that the connects'
// descriptors are not counted against the server's limit.
//   rpc_flood_peer <source address> <port> <count> [close]
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/platform/com/raw_peer.h"

int main(int argc, char** argv) {
  const bool closeEach = argc == 5 && std::strcmp(argv[4], "close") == 0;
  if (argc != 4 && !closeEach) {
    std::fprintf(stderr, "usage: rpc_flood_peer <source address> <port> <count> [close]\n");
    return 1;
  }
  // Started under a test's lowered limit: its own connects need their own.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  const auto port = static_cast<uint16_t>(std::atoi(argv[2]));
  const int count = std::atoi(argv[3]);
  std::vector<int> held;
  size_t made = 0;
  const uint8_t recordType = 0x16;
  for (int i = 0; i < count; ++i) {
    const int fd = testing_support::RawPeer::TcpFd(argv[1], port);
    if (fd < 0) break;
    ::send(fd, &recordType, 1, MSG_NOSIGNAL);
    if (closeEach) {
      ::close(fd);
      ++made;
    } else {
      held.push_back(fd);
    }
  }
  std::printf("connected %zu\n", closeEach ? made : held.size());
  std::fflush(stdout);
  if (closeEach) return 0;
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  return 0;
}
