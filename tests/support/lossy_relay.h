// A lossy, delaying UDP relay on 127.0.0.1 for tests of sessions over a bad link: the library's
// session tests and the game's end-to-end tests put it between a client and its host.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// A UDP relay on 127.0.0.1: clients talk to `listenPort` (0: a port the kernel picks, see port()),
// the relay talks to `targetPort` from one socket per client, dropping a share of the datagrams and
// delaying the rest. Each direction of each client draws its losses and delays from a generator of
// its own, seeded from `seed` and the client's number (in order of first contact), so the pattern of
// a flow does not depend on how the flows interleave. SetDropRate changes the share while the relay
// runs (a lossy spell).
class LossyRelay {
 public:
  LossyRelay(int listenPort, int targetPort, double dropRate, int minDelayMs, int maxDelayMs,
             uint32_t seed = 12345)
      : target_(targetPort), drop_(dropRate), minDelay_(minDelayMs), maxDelay_(maxDelayMs), seed_(seed) {
    listen_ = Bound(listenPort);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) == 0) port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Loop(); });
  }
  ~LossyRelay() {
    stop_ = true;
    thread_.join();
    close(listen_);
    for (auto& [k, c] : clients_) close(c.sock);
  }
  int port() const { return port_; }
  int dropped() const { return dropped_; }
  int forwarded() const { return forwarded_; }
  void SetDropRate(double rate) { drop_ = rate; }
  // Drops the datagrams still on their way to the target, all but the one that came last: a last
  // packet (a leave) that overtakes what was sent just before it, as a receiver may see it.
  // Returns the number dropped.
  int DropQueuedTowardTargetButLast() {
    const int before = dropped_;
    dropQueued_ = true;
    while (dropQueued_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return dropped_ - before;
  }

 private:
  struct Client {
    sockaddr_in addr;
    int sock;
    std::mt19937 up, down;  // client to target, target to client
  };
  struct Pending {
    std::chrono::steady_clock::time_point due;
    int sock;
    sockaddr_in to;
    std::string bytes;
  };

  static int Bound(int port) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fcntl(s, F_SETFL, O_NONBLOCK);
    return s;
  }

  void Queue(std::mt19937& rng, int sock, const sockaddr_in& to, const char* data, size_t n) {
    std::uniform_real_distribution<double> u(0, 1);
    std::uniform_int_distribution<int> d(minDelay_, maxDelay_);
    const bool drop = u(rng) < drop_;
    const int delay = d(rng);  // drawn for every datagram, so a spell does not shift the pattern after it
    if (drop) {
      ++dropped_;
      return;
    }
    pending_.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(delay), sock, to,
                        std::string(data, n)});
  }

  void Loop() {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    target.sin_port = htons(uint16_t(target_));
    while (!stop_) {
      std::vector<pollfd> fds{{listen_, POLLIN, 0}};
      std::vector<uint64_t> keys{0};
      for (auto& [k, c] : clients_) {
        fds.push_back({c.sock, POLLIN, 0});
        keys.push_back(k);
      }
      poll(fds.data(), fds.size(), 2);
      char buf[65536];
      for (size_t i = 0; i < fds.size(); ++i) {
        if (!(fds[i].revents & POLLIN)) continue;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n;
        while ((n = recvfrom(fds[i].fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len)) > 0) {
          if (i == 0) {
            uint64_t key = uint64_t(from.sin_addr.s_addr) << 16 | from.sin_port;
            auto it = clients_.find(key);
            if (it == clients_.end()) {
              const uint32_t k = seed_ + 7919u * uint32_t(clients_.size());
              it = clients_
                       .emplace(key, Client{from, Bound(0), std::mt19937(k), std::mt19937(k ^ 0x9E3779B9u)})
                       .first;
            }
            Queue(it->second.up, it->second.sock, target, buf, size_t(n));
          } else {
            Client& c = clients_[keys[i]];
            Queue(c.down, listen_, c.addr, buf, size_t(n));
          }
          len = sizeof from;
        }
      }
      if (dropQueued_) {
        // Datagrams toward the target leave through a client's socket, those toward clients
        // through the listening one.
        size_t last = pending_.size();
        for (size_t i = 0; i < pending_.size(); ++i)
          if (pending_[i].sock != listen_) last = i;
        std::deque<Pending> kept;
        for (size_t i = 0; i < pending_.size(); ++i) {
          if (pending_[i].sock != listen_ && i != last)
            ++dropped_;
          else
            kept.push_back(std::move(pending_[i]));
        }
        pending_.swap(kept);
        dropQueued_ = false;
      }
      const auto now = std::chrono::steady_clock::now();
      for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->due <= now) {
          sendto(it->sock, it->bytes.data(), it->bytes.size(), 0, reinterpret_cast<const sockaddr*>(&it->to),
                 sizeof it->to);
          ++forwarded_;
          it = pending_.erase(it);
        } else {
          ++it;
        }
      }
    }
  }

  int listen_ = -1;
  int port_ = 0;
  int target_;
  std::atomic<double> drop_;
  int minDelay_, maxDelay_;
  uint32_t seed_;
  std::atomic<bool> stop_{false}, dropQueued_{false};
  std::thread thread_;
  std::map<uint64_t, Client> clients_;
  std::deque<Pending> pending_;
  std::atomic<int> dropped_{0}, forwarded_{0};
};

}  // namespace testsupport
