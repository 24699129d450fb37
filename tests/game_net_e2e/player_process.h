// One net_test_player process of a network test: started in a working folder of its own, handed
// steps on standard input, its output lines read (and time-stamped) as they come.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"

namespace nettest {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// One player process.
class Player {
 public:
  Player(const fs::path& folder, const std::vector<std::string>& args) : folder_(folder) {
    fs::create_directories(folder);
    const testsupport::ChildPipes child = testsupport::StartChild([&] {
      const int err = open((folder / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err >= 0) dup2(err, 2);
      if (chdir(folder.c_str()) != 0) _exit(120);
      setenv("SDL_VIDEODRIVER", "dummy", 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      std::vector<std::string> all{NET_TEST_PLAYER_PATH};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(121);
    });
    if (child.fromChild < 0) return;
    pid_ = child.pid;
    toChild_ = child.toChild;
    fromChild_ = child.fromChild;
    reader_ = std::thread([this] { ReadLines(); });
  }

  ~Player() { Kill(); }

  void Kill() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    if (toChild_ >= 0) close(toChild_), toChild_ = -1;
    if (reader_.joinable()) reader_.join();
    if (fromChild_ >= 0) close(fromChild_), fromChild_ = -1;
  }

  // Hands the player one step and waits until it reports the step done; false when it timed out,
  // died, or did not finish within limitMs.
  bool Do(const std::string& step, int limitMs = 20000) {
    const int number = ++steps_;
    const std::string line = step + "\n";
    if (write(toChild_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
    return WaitLine("^DONE " + std::to_string(number) + " ", limitMs, 0).has_value();
  }
  // Hands the player one step without waiting for it; the step's number for Finished.
  int Begin(const std::string& step) {
    const std::string line = step + "\n";
    if (write(toChild_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return -1;
    return ++steps_;
  }
  // Whether the step numbered `number` reports done within limitMs.
  bool Finished(int number, int limitMs) {
    return number > 0 && WaitLine("^DONE " + std::to_string(number) + " ", limitMs, 0).has_value();
  }
  // Waits in the player for a state line matching regex (see net_test_player's "wait").
  bool Wait(const std::string& regex, int ms = 15000) {
    return Do("wait " + std::to_string(ms) + " " + regex, ms + 5000);
  }

  // The first line matching regex, printed from line index `from` on, within limitMs.
  std::optional<std::string> WaitLine(const std::string& regex, int limitMs, std::size_t from) {
    const std::regex pattern(regex);
    std::unique_lock<std::mutex> lock(mutex_);
    const auto deadline = Clock::now() + milliseconds(limitMs);
    for (;;) {
      for (std::size_t i = from; i < lines_.size(); ++i)
        if (std::regex_search(lines_[i], pattern)) return lines_[i];
      for (std::size_t i = from; i < lines_.size(); ++i)
        if (lines_[i].rfind("TIMEOUT", 0) == 0) return std::nullopt;
      if (closed_ || cv_.wait_until(lock, deadline) == std::cv_status::timeout) {
        for (std::size_t i = from; i < lines_.size(); ++i)
          if (std::regex_search(lines_[i], pattern)) return lines_[i];
        return std::nullopt;
      }
    }
  }

  // The last line (so far) matching regex.
  std::string Last(const std::string& regex) {
    const std::regex pattern(regex);
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = lines_.rbegin(); it != lines_.rend(); ++it)
      if (std::regex_search(*it, pattern)) return *it;
    return {};
  }
  // When the first line matching regex from line index `from` on was read; nullopt when none was.
  std::optional<Clock::time_point> TimeOf(const std::string& regex, std::size_t from = 0) {
    const std::regex pattern(regex);
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = from; i < lines_.size(); ++i)
      if (std::regex_search(lines_[i], pattern)) return times_[i];
    return std::nullopt;
  }
  // How many lines from line index `from` on match regex.
  int Count(const std::string& regex, std::size_t from = 0) {
    const std::regex pattern(regex);
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (std::size_t i = from; i < lines_.size(); ++i) n += std::regex_search(lines_[i], pattern) ? 1 : 0;
    return n;
  }
  // The process's resident memory in kB (0 when it cannot be read).
  long ResidentKb() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
  }
  std::size_t LineCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_.size();
  }
  // The exit status once the player ended by itself within limitMs; -1 otherwise.
  int ExitStatus(int limitMs) {
    const auto deadline = Clock::now() + milliseconds(limitMs);
    while (pid_ > 0 && Clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(milliseconds(20));
    }
    return -1;
  }
  // Everything the player printed, and its error output, for failure messages.
  std::string Transcript() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string all;
    const std::size_t first = lines_.size() > 60 ? lines_.size() - 60 : 0;
    for (std::size_t i = first; i < lines_.size(); ++i) all += "  " + lines_[i] + "\n";
    std::ifstream err(folder_ / "stderr.txt");
    all += "  stderr: " + std::string(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    return all;
  }

 private:
  void ReadLines() {
    std::string partial;
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(fromChild_, buffer, sizeof buffer);
      if (n <= 0) break;
      partial.append(buffer, static_cast<std::size_t>(n));
      std::size_t nl;
      std::lock_guard<std::mutex> lock(mutex_);
      while ((nl = partial.find('\n')) != std::string::npos) {
        lines_.push_back(partial.substr(0, nl));
        times_.push_back(Clock::now());
        partial.erase(0, nl + 1);
      }
      cv_.notify_all();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    cv_.notify_all();
  }

  fs::path folder_;
  pid_t pid_ = -1;
  int toChild_ = -1, fromChild_ = -1;
  int steps_ = 0;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  std::vector<Clock::time_point> times_;  // when each line was read
  bool closed_ = false;
};

}  // namespace nettest
