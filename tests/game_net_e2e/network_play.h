// The fixture of the end-to-end tests: a fresh folder per test with one working folder per player,
// the host and the clients started as net_test_player processes (player_process.h).
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "player_process.h"

namespace nettest {

// A fresh folder per test with one working folder per player ("ip.txt": name, address, sheet).
class NetworkPlay : public ::testing::Test {
 protected:
  void SetUp() override {
    // A player that has ended (a failed join) must fail its test, not end the test program when it
    // is handed its next step.
    signal(SIGPIPE, SIG_IGN);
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
  // A client with a port other than 0 connects there (a relay in front of the host) instead of to
  // the game's own port.
  Player& Start(const std::string& name, const std::string& role, int skin, int port = 0) {
    const fs::path folder = root_ / name;
    fs::create_directories(folder);
    std::ofstream(folder / "ip.txt") << name << "\r\n127.0.0.1\r\n" << skin << "\r\n";
    std::vector<std::string> args;
    if (role == "host")
      args = {"--host"};
    else
      args = {"--join", "127.0.0.1"};
    if (role != "host" && port != 0) args.insert(args.end(), {"--port", std::to_string(port)});
    players_.emplace_back(name, std::make_unique<Player>(folder, args));
    return *players_.back().second;
  }
  // The host, then a client that has joined and reached the lobby.
  Player& StartHost(const std::string& name = "Hal") {
    Player& h = Start(name, "host", 5);
    EXPECT_TRUE(h.Wait("^ROOM 180$", 10000));
    return h;
  }
  Player& Join(const std::string& name, int skin = 3, int port = 0) {
    Player& c = Start(name, "client", skin, port);
    EXPECT_TRUE(c.Wait("^JOINED slot=[1-9]", 16000));
    EXPECT_TRUE(c.Wait("^ROOM 180$", 5000));
    return c;
  }
  static std::string NameOf(const std::string& name) { return "name=\\[ *" + name + " *\\]"; }

  fs::path root_;
  std::vector<std::pair<std::string, std::unique_ptr<Player>>> players_;
};

}  // namespace nettest
