/*
 * Two threads share a LoopbackListener. The acceptor takes each client, opens a matching
 * connection to the target, and queues the pair in added_ under the mutex. The relay thread moves
 * queued pairs into its own pairs_, polls every socket and copies readable bytes across. Stalling
 * sets the poll events to none, so bytes wait in the kernel's socket buffers until release. The
 * destructor sets stop_, wakes Accept through the listener's stop pipe, joins both threads, and
 * only then closes the relayed pairs.
 */
#pragma once

// A TCP relay on 127.0.0.1 to a server's port that a test can stall: while
// stalled it accepts connections and takes bytes but passes nothing on, in
// either direction, as a server whose process is stopped or a network link
// that hangs; released, it passes on what it held.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/loopback_listener.h"

namespace support_test {

class StallingProxy {
public:
    explicit StallingProxy(int targetPort) : target_(targetPort) {
        acceptor_ = std::thread([this] { AcceptLoop(); });
        relay_ = std::thread([this] { RelayLoop(); });
    }
    ~StallingProxy() {
        stop_ = true;
        listener_.Stop();
        acceptor_.join();
        relay_.join();
        for (const Pair& p : pairs_) {
            ::close(p.client);
            ::close(p.server);
        }
    }
    StallingProxy(const StallingProxy&) = delete;
    StallingProxy& operator=(const StallingProxy&) = delete;

    int Port() const { return listener_.Port(); }
    void Stall(bool stalled) { stalled_ = stalled; }

private:
    struct Pair {
        int client;
        int server;
    };

    int ConnectTarget() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(target_));
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            return fd;
        if (fd >= 0) ::close(fd);
        return -1;
    }

    void AcceptLoop() {
        for (;;) {
            const int client = listener_.Accept();
            if (client < 0) return;
            const int server = ConnectTarget();
            // When the target refuses, the client is dropped at once and the proxy keeps
            // accepting.
            if (server < 0) {
                ::close(client);
                continue;
            }
            std::lock_guard lock(mutex_);
            added_.push_back({client, server});
        }
    }

    // Moves what one side has to the other; false when that side is closed.
    static bool Relay(int from, int to) {
        // There is one read of up to 16384 bytes per wakeup. The write loop handles short writes,
        // so a chunk is either passed on whole or the pair is closed.
        char buffer[16384];
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n <= 0) return false;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer + done, static_cast<size_t>(n - done));
            if (w <= 0) return false;
            done += w;
        }
        return true;
    }

    void RelayLoop() {
        while (!stop_) {
            {
                std::lock_guard lock(mutex_);
                pairs_.insert(pairs_.end(), added_.begin(), added_.end());
                added_.clear();
            }
            // Stall and release take effect within one 10 ms poll round, the same interval that
            // picks up new pairs and notices stop_. With no pairs, poll just sleeps for that time.
            const short events = stalled_ ? 0 : POLLIN;
            std::vector<pollfd> fds;
            for (const Pair& p : pairs_) {
                fds.push_back({p.client, events, 0});
                fds.push_back({p.server, events, 0});
            }
            if (::poll(fds.data(), fds.size(), 10) <= 0) continue;
            // fds holds the client and server of pair i at 2i and 2i+1. Closed pairs are only
            // marked with -1 here and erased after the loop, so those indices stay aligned.
            for (size_t i = 0; i < pairs_.size(); ++i) {
                bool open = true;
                if (fds[2 * i].revents != 0) open = Relay(pairs_[i].client, pairs_[i].server);
                if (open && fds[2 * i + 1].revents != 0) open = Relay(pairs_[i].server, pairs_[i].client);
                if (!open) {
                    ::close(pairs_[i].client);
                    ::close(pairs_[i].server);
                    pairs_[i] = {-1, -1};
                }
            }
            std::erase_if(pairs_, [](const Pair& p) { return p.client < 0; });
        }
    }

    LoopbackListener listener_;
    const int target_;
    std::atomic<bool> stalled_{false};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Pair> added_;  // accepted, not yet relayed
    std::vector<Pair> pairs_;  // the relay thread's own
    std::thread acceptor_;
    std::thread relay_;
};

}  // namespace support_test
