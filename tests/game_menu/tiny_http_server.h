// A tiny HTTP server on 127.0.0.1 for the address query: it answers up to replies.size() connections
// in turn, each with its canned reply (an empty reply: read the request and say nothing until the
// client hangs up), records the request lines, and stops by itself after a bounded time.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace menutest {

// Serves canned replies from a background thread, one connection after another. The constructor
// opens the socket and starts the thread; a test then points its client at HostAndPort and reads
// RequestLines afterwards. Waiting is done in short polls that watch a stop flag and one common
// deadline, so the destructor can join the thread soon.
class TinyHttpServer {
 public:
  explicit TinyHttpServer(std::vector<std::string> replies, int lifetimeMs = 8000)
      : replies_(std::move(replies)), lifetimeMs_(lifetimeMs) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On failure the port stays 0 and no thread starts; the destructor copes with both.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 4) != 0)
      return;
    // The address was bound with port 0, which lets the system pick a free port; it is read back
    // here.
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TinyHttpServer() {
    stop_ = true;
    // Joined before the listener is closed, since Serve still uses that descriptor.
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }

  int Port() const { return port_; }
  std::string HostAndPort() const { return "127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> RequestLines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requestLines_;
  }

  // A plain 200 reply with this body.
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
  bool WaitReadable(int fd, std::chrono::steady_clock::time_point deadline) {
    while (!stop_ && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      // Waits at most 20 ms at a time, so a stop is noticed quickly. A hang-up counts as readable
      // too, and recv then returns 0.
      if (::poll(&p, 1, 20) > 0) return true;
    }
    return false;
  }

  void Serve() {
    // One deadline covers all the connections together, not each one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(lifetimeMs_);
    for (const std::string& reply : replies_) {
      if (!WaitReadable(listener_, deadline)) return;
      const int conn = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) return;
      std::string request;
      char buffer[2048];
      // Reads up to the blank line that ends the headers; a request may arrive in several pieces.
      while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384 &&
             WaitReadable(conn, deadline)) {
        const ssize_t n = ::recv(conn, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded before the reply goes out, so a client that has its answer finds its line in
        // the list. Without a line end the whole text is kept.
        requestLines_.push_back(request.substr(0, request.find("\r\n")));
      }
      if (reply.empty()) {
        while (WaitReadable(conn, deadline))
          if (::recv(conn, buffer, sizeof buffer, 0) <= 0) break;
      } else {
        std::size_t sent = 0;
        while (sent < reply.size()) {
          // A send may take only part of the reply, hence the loop. MSG_NOSIGNAL turns a client
          // that hung up into an error instead of a SIGPIPE that would end the test program.
          const ssize_t n = ::send(conn, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
          if (n <= 0) break;
          sent += static_cast<std::size_t>(n);
        }
      }
      ::close(conn);
    }
  }

  std::vector<std::string> replies_;
  int lifetimeMs_;
  int listener_ = -1;
  int port_ = 0;
  // Guards requestLines_ between the thread and the test; mutable so that the const RequestLines
  // can lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> requestLines_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace menutest
