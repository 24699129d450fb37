// A small HTTP server on 127.0.0.1 for tests that need something to download from. The kernel picks
// the port. Every connection is served on a thread of its own: the request is read up to the header
// end (at most 16 KiB), recorded, and handed with the connection to the test's handler, which answers
// with Send() or stays silent until the client hangs up. The server stops by itself after a bounded
// lifetime (and at the latest when it is destroyed), so a test that goes wrong cannot hang on it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testhttp {

// One accepted connection, as the handler sees it.
class Connection {
 public:
  // The connection's place in accept order, from 0.
  int Index() const { return index_; }

  // Sends all of `bytes`; false once the peer is gone or the server is stopping.
  bool Send(std::string_view bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      if (stopped_()) return false;
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return !stopped_();
  }

  // Says nothing; returns when the client hangs up or the server stops.
  void StaySilent() {
    char buffer[2048];
    while (!stopped_()) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0 && ::recv(fd_, buffer, sizeof buffer, 0) <= 0) return;
    }
  }

 private:
  friend class Server;
  Connection(int fd, int index, std::function<bool()> stopped)
      : fd_(fd), index_(index), stopped_(std::move(stopped)) {}
  int fd_;
  int index_;
  std::function<bool()> stopped_;
};

// A request as it arrived: the whole text read (headers and the blank line) and its first line.
struct Request {
  int index = 0;
  std::string text;
  std::string line;
};

class Server {
 public:
  // Called on the connection's own thread; the connection is closed when it returns.
  using Handler = std::function<void(const std::string& request, Connection& connection)>;

  // `maxConnections` 0 takes any number of connections; otherwise the rest are never accepted.
  explicit Server(Handler handler, int lifetimeMs = 8000, int maxConnections = 0)
      : handler_(std::move(handler)),
        deadline_(std::chrono::steady_clock::now() + std::chrono::milliseconds(lifetimeMs)),
        maxConnections_(maxConnections) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 8) != 0)
      return;
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }

  ~Server() {
    stop_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    for (std::thread& t : workers_) t.join();
    if (listener_ >= 0) ::close(listener_);
  }

  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int Port() const { return port_; }
  // "127.0.0.1:port", to be followed by the path.
  std::string HostAndPort() const { return "127.0.0.1:" + std::to_string(port_); }

  // The requests read so far, in the order they were read.
  std::vector<Request> Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  std::vector<std::string> RequestLines() const {
    std::vector<std::string> lines;
    for (const Request& r : Requests()) lines.push_back(r.line);
    return lines;
  }

  // A plain 200 reply with this body and its length.
  static std::string Ok(const std::string& body) {
    return "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
  }

  // A port on 127.0.0.1 that nobody listens on (bound once, then closed).
  static int DeadPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
  }

 private:
  bool Stopped() const { return stop_ || std::chrono::steady_clock::now() >= deadline_; }

  void AcceptLoop() {
    int accepted = 0;
    while (!Stopped() && (maxConnections_ == 0 || accepted < maxConnections_)) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      const int index = accepted++;
      workers_.emplace_back([this, fd, index] { Serve(fd, index); });
    }
  }

  void Serve(int fd, int index) {
    std::string text;
    char buffer[2048];
    while (text.find("\r\n\r\n") == std::string::npos && text.size() < 16384 && !Stopped()) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back({index, text, text.substr(0, text.find("\r\n"))});
    }
    Connection connection(fd, index, [this] { return Stopped(); });
    handler_(text, connection);
    ::close(fd);
  }

  Handler handler_;
  const std::chrono::steady_clock::time_point deadline_;
  const int maxConnections_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::vector<std::thread> workers_;  // touched by the acceptor only, then joined after it
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
};

}  // namespace testhttp
