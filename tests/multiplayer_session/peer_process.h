// Test helpers: running zarvik_peer processes with a time limit, free loopback ports, and the lossy,
// delaying UDP relay of tests/support.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/lossy_relay.h"

#ifndef ZARVIK_PEER_PATH
#define ZARVIK_PEER_PATH "zarvik_peer"
#endif
#ifndef ZARVIK_LIB_PATH
#define ZARVIK_LIB_PATH "libZarvik.so"
#endif

namespace peertest {

inline const char* kGuid = "{24E43049-A98D-441F-A96C-DB8EB8DB5F37}";

// A UDP port on 127.0.0.1 for a test host. Test processes run in parallel and clients bind
// ephemeral ports, so a port asked of the kernel and released again can be handed to someone else
// before the host binds it. The port is therefore taken below the kernel's ephemeral range, where
// no socket is given one unasked, and reserved for this process by a lock on a file named after it,
// held until the process ends.
inline int FreeUdpPort() {
  int low = 32768, high = 60999;
  if (FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
    if (std::fscanf(f, "%d %d", &low, &high) != 2) low = 32768;
    std::fclose(f);
  }
  const int top = low - 1;
  const int count = top - 12000 >= 10000 ? 12000 : top - 10000;
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/zarvik-test-ports";
  mkdir(dir.c_str(), 0777);
  chmod(dir.c_str(), 0777);
  static int next = int(getpid() % 997) * 12;
  for (int tries = 0; count > 0 && tries < count; ++tries) {
    const int port = top - (next++ % count);
    const std::string lock = dir + "/" + std::to_string(port);
    int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      continue;
    }
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    const bool free = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    if (free) return port;  // the lock stays held by `fd` until the process exits
    close(fd);
  }
  // No room below the ephemeral range: fall back to a port the kernel picks.
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  const int port = ntohs(a.sin_port);
  close(s);
  return port;
}

// One zarvik_peer child with its standard output collected.
class PeerProcess {
 public:
  // Starts the peer with `script` (commands separated by ';') fed on standard input.
  explicit PeerProcess(const std::string& script) {
    const testsupport::ChildPipes child = testsupport::StartChild(
        [] { execl(ZARVIK_PEER_PATH, ZARVIK_PEER_PATH, ZARVIK_LIB_PATH, "-", static_cast<char*>(nullptr)); });
    if (child.toChild < 0) return;
    pid_ = child.pid;
    out_ = child.fromChild;
    std::string lines;
    std::stringstream ss(script);
    std::string cmd;
    while (std::getline(ss, cmd, ';')) lines += cmd + "\n";
    ssize_t w = write(child.toChild, lines.data(), lines.size());
    (void)w;
    close(child.toChild);
  }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;
  ~PeerProcess() {
    if (pid_ > 0 && !done_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }

  // Waits for the end of the peer, at most `ms`; kills it on time-out. Returns its exit code
  // (-1 when it was killed).
  int Wait(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done_) {
      Pump(20);
      int status = 0;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        done_ = true;
        Pump(0);
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        break;
      }
      if (std::chrono::steady_clock::now() > end) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        done_ = true;
        Pump(0);
        code_ = -1;
        break;
      }
    }
    return code_;
  }

  // Waits until the output holds a line containing `text`, at most `ms`.
  bool WaitForLine(const std::string& text, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (output_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end || done_) return output_.find(text) != std::string::npos;
      Pump(20);
    }
    return true;
  }

  const std::string& output() const { return output_; }
  std::vector<std::string> Lines() const {
    std::vector<std::string> v;
    std::stringstream ss(output_);
    std::string l;
    while (std::getline(ss, l)) v.push_back(l);
    return v;
  }
  // Lines that start with `prefix`.
  std::vector<std::string> LinesStarting(const std::string& prefix) const {
    std::vector<std::string> v;
    for (auto& l : Lines())
      if (l.rfind(prefix, 0) == 0) v.push_back(l);
    return v;
  }

 private:
  void Pump(int ms) {
    if (out_ < 0) return;
    pollfd p{out_, POLLIN, 0};
    while (poll(&p, 1, ms) > 0) {
      char buf[4096];
      ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) {
        close(out_);
        out_ = -1;
        return;
      }
      output_.append(buf, size_t(n));
      ms = 0;
    }
  }

  pid_t pid_ = -1;
  int out_ = -1;
  bool done_ = false;
  int code_ = -1;
  std::string output_;
};

using testsupport::LossyRelay;

}  // namespace peertest
