// A one-connection HTTP server on 127.0.0.1 for the stream tests. It runs on its own thread, answers
// exactly one request with a canned response (or, when told to, reads the request and never answers),
// and stops by itself after a bounded time.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

class LocalHttpServer {
public:
    // `response` is sent whole after the request's header end; `answer` false keeps the connection open
    // and silent until the client gives up or `lifetimeMs` has passed.
    explicit LocalHttpServer(std::string response, bool answer = true, int lifetimeMs = 5000)
        : response_(std::move(response)), answer_(answer), lifetimeMs_(lifetimeMs) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;  // any free port
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, 1) != 0) {
            done_ = true;
            return;
        }
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }

    ~LocalHttpServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) ::close(listener_);
    }

    int Port() const { return port_; }
    // "127.0.0.1:port" + path, as written after "http::".
    std::string Address(const std::string& path) const { return "127.0.0.1:" + std::to_string(port_) + path; }
    // The request as received (valid after the client's call returned).
    std::string Request() const {
        while (!done_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return request_;
    }

private:
    bool WaitReadable(int fd, std::chrono::steady_clock::time_point deadline) {
        while (!stop_ && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) return true;
        }
        return false;
    }

    void Serve() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(lifetimeMs_);
        int conn = -1;
        if (WaitReadable(listener_, deadline)) conn = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn >= 0) {
            char buffer[2048];
            while (request_.find("\r\n\r\n") == std::string::npos && request_.size() < 16384 &&
                   WaitReadable(conn, deadline)) {
                const ssize_t n = ::recv(conn, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request_.append(buffer, static_cast<std::size_t>(n));
            }
            if (answer_) {
                std::size_t sent = 0;
                while (sent < response_.size()) {
                    const ssize_t n = ::send(conn, response_.data() + sent, response_.size() - sent, MSG_NOSIGNAL);
                    if (n <= 0) break;
                    sent += static_cast<std::size_t>(n);
                }
            } else {
                // Say nothing; wait until the client hangs up or time runs out.
                while (WaitReadable(conn, deadline)) {
                    if (::recv(conn, buffer, sizeof buffer, 0) <= 0) break;
                }
            }
            ::close(conn);
        }
        done_ = true;
    }

    std::string response_;
    bool answer_;
    int lifetimeMs_;
    int listener_ = -1;
    int port_ = 0;
    std::string request_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::thread thread_;
};
