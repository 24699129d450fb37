// Network play end to end: a host and its clients, each a net_test_player process in a working
// folder of its own, play on 127.0.0.1. The test hands each player its steps one by one on standard
// input and reads the state lines it prints. Every child is killed when its test ends (and ends by
// itself when its standard input closes), and no test runs longer than about a minute.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// One player process.
class Player {
 public:
  Player(const fs::path& folder, const std::vector<std::string>& args) : folder_(folder) {
    fs::create_directories(folder);
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      const int err = open((folder / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err >= 0) dup2(err, 2);
      close(in[1]);
      close(out[0]);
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
    }
    close(in[0]);
    close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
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
  // Waits in the player for a state line matching regex (see net_test_player's "wait").
  bool Wait(const std::string& regex, int ms = 15000) { return Do("wait " + std::to_string(ms) + " " + regex, ms + 5000); }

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
  bool closed_ = false;
};

// A fresh folder per test with one working folder per player ("ip.txt": name, address, sheet).
class NetworkPlay : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vobo_game_net_e2e_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    if (HasFailure()) {
      for (auto& [name, p] : players_) ADD_FAILURE() << name << " printed:\n" << p->Transcript();
    }
    players_.clear();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  Player& Start(const std::string& name, const std::string& role, int skin) {
    const fs::path folder = root_ / name;
    fs::create_directories(folder);
    std::ofstream(folder / "ip.txt") << name << "\r\n127.0.0.1\r\n" << skin << "\r\n";
    std::vector<std::string> args;
    if (role == "host") args = {"--host"};
    else args = {"--join", "127.0.0.1"};
    players_.emplace_back(name, std::make_unique<Player>(folder, args));
    return *players_.back().second;
  }
  // The host, then a client that has joined and reached the lobby.
  Player& StartHost(const std::string& name = "Hal") {
    Player& h = Start(name, "host", 5);
    EXPECT_TRUE(h.Wait("^ROOM 180$", 10000));
    return h;
  }
  Player& Join(const std::string& name, int skin = 3) {
    Player& c = Start(name, "client", skin);
    EXPECT_TRUE(c.Wait("^JOINED slot=[1-9]", 16000));
    EXPECT_TRUE(c.Wait("^ROOM 180$", 5000));
    return c;
  }
  static std::string NameOf(const std::string& name) { return "name=\\[ *" + name + " *\\]"; }

  fs::path root_;
  std::vector<std::pair<std::string, std::unique_ptr<Player>>> players_;
};

// The client joins, both sides name each other, chat goes up to the host and comes back relayed,
// the client's walk reaches the host's roster, and a client that leaves frees its slot.
TEST_F(NetworkPlay, JoinChatMoveAndLeave) {
  Player& host = StartHost("Hal");
  Player& bob = Join("Bob");
  ASSERT_TRUE(host.Wait("^ROSTER slot=1 netId=[0-9]+ " + NameOf("Bob") + " room=180"));
  ASSERT_TRUE(bob.Wait("^PLAYER slot=0 " + NameOf("Hal")));
  ASSERT_TRUE(bob.Wait("^PLAYER slot=1 " + NameOf("Bob")));

  // Chat from the client: shown on the host, and on the client only after the host's relay.
  ASSERT_TRUE(bob.Do("type hi there"));
  ASSERT_TRUE(host.Wait("^CHAT Bob:hi there$"));
  ASSERT_TRUE(bob.Wait("^CHAT Bob:hi there$"));
  // Chat from the host reaches the client.
  ASSERT_TRUE(host.Do("type yo"));
  ASSERT_TRUE(host.Wait("^CHAT Hal:yo$"));
  ASSERT_TRUE(bob.Wait("^CHAT Hal:yo$"));

  // The client's position as the host knows it, before and after a walk to the right.
  ASSERT_TRUE(host.Wait("^ROSTER slot=1 .* x=(?!999 )[0-9]+ "));
  const std::string before = host.Last("^ROSTER slot=1 ");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(before, m, std::regex(" x=([0-9]+) ")));
  ASSERT_TRUE(bob.Do("hold Right"));
  ASSERT_TRUE(bob.Do("sleep 600"));
  ASSERT_TRUE(bob.Do("release Right"));
  EXPECT_TRUE(host.Wait("^ROSTER slot=1 .* x=(?!" + m[1].str() + " )[0-9]+ ", 5000)) << "before: " << before;

  // Esc in the lobby ends the client's session; the host frees the slot and tells everybody.
  ASSERT_TRUE(bob.Do("press Esc"));
  ASSERT_TRUE(bob.Wait("^SESSION END$", 5000));
  EXPECT_TRUE(host.Wait("^ROSTER slot=1 netId=-1 name=\\[\\]", 15000));
  EXPECT_TRUE(host.Wait("^PLAYER slot=1 name=\\[\\]", 2000));
  // The freed slot is the next newcomer's, with nothing of the one before.
  Player& ann = Join("Ann", 7);
  EXPECT_TRUE(ann.Wait("^JOINED slot=1$", 1000));
  EXPECT_TRUE(host.Wait("^ROSTER slot=1 netId=[0-9]+ " + NameOf("Ann") + " room=180 x=[0-9]+ y=[0-9]+ score=0 team=0"));
}

// A tag game of two: the host announces it (lobby page 4, F1), the client joins it with F1, both
// wait in room 178 for the start, the game starts in room 27 and, with one of the two IT, ends after
// its grace time; both sides announce the same winner and are back in the lobby.
TEST_F(NetworkPlay, TagGameEndsWithTheWinnerAnnouncedOnBothSides) {
  Player& host = StartHost("Hal");
  Player& bob = Join("Bob");
  ASSERT_TRUE(host.Wait("^ROSTER slot=1 netId=[0-9]+ " + NameOf("Bob")));
  ASSERT_TRUE(host.Do("press F4"));
  ASSERT_TRUE(host.Wait("^PAGE 4$", 3000));
  ASSERT_TRUE(host.Do("press F1"));
  ASSERT_TRUE(host.Wait("^MODE 30 title=\\[-= Mopple Tag =-\\] text=\\[Last Mopple Wins\\]", 3000));
  ASSERT_TRUE(host.Wait("^ROOM 178$", 3000));
  ASSERT_TRUE(bob.Wait("^MODE 0 title=\\[-= Mopple Tag =-\\] text=\\[Last Mopple Wins\\]", 5000));
  ASSERT_TRUE(bob.Do("press F1"));
  ASSERT_TRUE(bob.Wait("^ROOM 178$", 5000));
  ASSERT_TRUE(bob.Wait("^SELF .* mode=30 ", 1000));
  // Ten seconds after the announcement the game starts in room 27 on both sides.
  ASSERT_TRUE(host.Wait("^ROOM 27$", 14000));
  ASSERT_TRUE(bob.Wait("^ROOM 27$", 5000));
  // Five seconds later the one player who is not IT has won.
  ASSERT_TRUE(host.Wait("^MESSAGE \\[Last winner was \\* *(Hal|Bob) *\\*\\]$", 10000));
  ASSERT_TRUE(bob.Wait("^MESSAGE \\[Last winner was \\* *(Hal|Bob) *\\*\\]$", 5000));
  EXPECT_EQ(host.Last("^MESSAGE "), bob.Last("^MESSAGE "));
  EXPECT_TRUE(host.Wait("^ROOM 180$", 2000));
  EXPECT_TRUE(bob.Wait("^ROOM 180$", 2000));
  EXPECT_TRUE(bob.Wait("^SELF .* mode=0 started=0 ", 2000));
}

// The host's F2 in a running game ends it for everybody, the host included: both are back in the
// lobby with no game.
TEST_F(NetworkPlay, HostsF2AbortsTheGameForEverybody) {
  Player& host = StartHost("Hal");
  Player& bob = Join("Bob");
  ASSERT_TRUE(host.Wait("^ROSTER slot=1 netId=[0-9]+ " + NameOf("Bob")));
  ASSERT_TRUE(host.Do("press F1"));
  ASSERT_TRUE(host.Wait("^PAGE 1$", 3000));
  ASSERT_TRUE(host.Do("press F1"));
  ASSERT_TRUE(host.Wait("^MODE 1 title=\\[First to collect\\] text=\\[10 pickups wins\\]", 3000));
  ASSERT_TRUE(bob.Wait("title=\\[First to collect\\] text=\\[10 pickups wins\\]", 5000));
  ASSERT_TRUE(bob.Do("press F1"));
  ASSERT_TRUE(bob.Wait("^ROOM 178$", 5000));
  ASSERT_TRUE(host.Wait("^ROOM 32$", 14000));
  ASSERT_TRUE(bob.Wait("^ROOM 32$", 5000));
  // The client asked for the room's live state on entering it and got it (from the host, who is
  // there too), so it plays on.
  ASSERT_TRUE(bob.Wait("^SELF slot=1 room=32 .* mode=1 started=1 following=0 pending=0$", 3000));
  // The host watches the client (S) once it knows the client is in the room, then ends the game:
  // that ends the watching too.
  ASSERT_TRUE(host.Wait("^PLAYER slot=1 " + NameOf("Bob") + " room=32 ", 3000));
  ASSERT_TRUE(host.Do("press S"));
  ASSERT_TRUE(host.Wait("^SELF slot=0 room=32 .* following=1 ", 3000));
  ASSERT_TRUE(host.Do("press F2"));
  EXPECT_TRUE(host.Wait("^ROOM 180$", 3000));
  EXPECT_TRUE(host.Wait("^SELF .* mode=0 started=0 following=0 ", 1000));
  EXPECT_TRUE(bob.Wait("^ROOM 180$", 5000));
  EXPECT_TRUE(bob.Wait("^SELF .* mode=0 started=0 ", 1000));
}

// Two clients: each sees the other by name, and a chat line of one reaches the other through the
// host's relay; when the host leaves, the clients' sessions end.
TEST_F(NetworkPlay, TwoClientsSeeEachOtherAndTheHostsEnd) {
  Player& host = StartHost("Hal");
  Player& bob = Join("Bob", 3);
  Player& ann = Join("Ann", 7);
  ASSERT_TRUE(host.Wait("^ROSTER slot=1 netId=[0-9]+ " + NameOf("Bob")));
  ASSERT_TRUE(host.Wait("^ROSTER slot=2 netId=[0-9]+ " + NameOf("Ann")));
  ASSERT_TRUE(bob.Wait("^PLAYER slot=2 " + NameOf("Ann")));
  ASSERT_TRUE(ann.Wait("^PLAYER slot=1 " + NameOf("Bob")));
  ASSERT_TRUE(ann.Do("type hello bob"));
  EXPECT_TRUE(bob.Wait("^CHAT Ann:hello bob$"));
  EXPECT_TRUE(host.Wait("^CHAT Ann:hello bob$"));
  // The host leaves: both clients go back (their sessions end) instead of playing on alone.
  ASSERT_TRUE(host.Do("press Esc"));
  ASSERT_TRUE(host.Wait("^SESSION END$", 3000));
  EXPECT_TRUE(bob.Wait("^SESSION END$", 15000));
  EXPECT_TRUE(ann.Wait("^SESSION END$", 5000));
}

// A host that vanishes without a word (its process killed) still ends the client's session: the
// client goes back instead of playing on alone.
TEST_F(NetworkPlay, HostThatVanishesEndsTheClientsSession) {
  Player& host = StartHost("Hal");
  Player& bob = Join("Bob");
  ASSERT_TRUE(bob.Wait("^PLAYER slot=0 " + NameOf("Hal")));
  host.Kill();
  EXPECT_TRUE(bob.Wait("^SESSION END$", 20000));
}

// A join with no host on the port is reported as a failure instead of waiting for ever.
TEST_F(NetworkPlay, JoinWithoutHostFails) {
  Player& bob = Start("Bob", "client", 3);
  EXPECT_EQ(bob.ExitStatus(20000), 2) << bob.Transcript();
  EXPECT_NE(bob.Last("^JOIN FAILED$"), "");
}

// The session takes 16 players, the host included: the 17th is refused when it connects, and the
// players in the session keep their slots.
TEST_F(NetworkPlay, SeventeenthPlayerIsRefused) {
  Player& host = StartHost("Hal");
  for (int i = 1; i <= 15; ++i) {
    Player& c = Join("P" + std::to_string(i));
    ASSERT_TRUE(c.Wait("^JOINED slot=" + std::to_string(i) + "$", 1000));
  }
  ASSERT_TRUE(host.Wait("^ROSTER slot=15 netId=[0-9]+ " + NameOf("P15")));
  Player& late = Start("Late", "client", 3);
  EXPECT_EQ(late.ExitStatus(20000), 2);
  EXPECT_NE(late.Last("^JOIN FAILED$"), "");
  EXPECT_TRUE(host.Do("dump"));
  for (int slot = 1; slot <= 15; ++slot)
    EXPECT_NE(host.Last("^ROSTER slot=" + std::to_string(slot) + " netId=[0-9]+ " + NameOf("P" + std::to_string(slot))), "");
}

}  // namespace
