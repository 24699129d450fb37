// A client that floods the host: with long texts the host's and the other players' memory stays
// bounded; with many messages the other players' world broadcast keeps its pace and their chat
// lines are relayed in time. Host and clients are net_test_player processes on 127.0.0.1; the
// flooding client writes raw game messages through the library (see flood_driver.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "network_play.h"

namespace nettest {
namespace {

class Flood : public NetworkPlay {
 protected:
  // The host and clients with these names, each seeing every other by name.
  std::vector<Player*> Session(const std::vector<std::string>& clients) {
    std::vector<Player*> all{&StartHost("Hal")};
    for (const std::string& c : clients) all.push_back(&Join(c));
    for (std::size_t i = 0; i < clients.size(); ++i)
      for (Player* p : all)
        EXPECT_TRUE(p->Wait("^PLAYER slot=" + std::to_string(i + 1) + " " + NameOf(clients[i])));
    return all;
  }
  void FloodWhileOthersChat(const std::string& how);
  static int Number(const std::string& line, const std::string& key) {
    const std::size_t at = line.find(key + "=");
    return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + key.size() + 1);
  }
};

// One client sends 30,000 chat lines of 16 kB, then 15,000 player names of 16 kB. The host drops them
// without fetching their texts and relays none, so neither the host nor the other client grows by
// 64 MB; an honest line of the longest kind the chat editor makes still reaches everybody whole, and
// the flooder's own name stays what it was.
TEST_F(Flood, LongTextsCostNoMemory) {
  const auto all = Session({"Eve", "Ann"});
  Player &host = *all[0], &eve = *all[1], &ann = *all[2];
  ASSERT_TRUE(ann.Do("sleep 500"));
  const long hostBefore = host.ResidentKb(), annBefore = ann.ResidentKb();
  ASSERT_GT(hostBefore, 0);
  ASSERT_TRUE(eve.Do("flood chat 30000 0 16384 frequent", 120000));
  const std::string flood = eve.Last("^FLOOD ");
  ASSERT_TRUE(eve.Do("flood playerinfo 15000 0 16384 frequent", 120000));
  const std::string names = eve.Last("^FLOOD ");
  // Everything sent has arrived or been dropped once an honest line sent after it comes back.
  const std::string line(57, 'a');
  ASSERT_TRUE(ann.Do("type " + line));
  EXPECT_TRUE(host.Wait("^CHAT Ann:" + line + "$", 20000));
  EXPECT_TRUE(ann.Wait("^CHAT Ann:" + line + "$", 5000));
  EXPECT_TRUE(eve.Wait("^CHAT Ann:" + line + "$", 5000));
  const long hostGrowth = host.ResidentKb() - hostBefore, annGrowth = ann.ResidentKb() - annBefore;
  std::printf("text flood: chat %s, names %s; host %ld kB -> +%ld kB, other client %ld kB -> +%ld kB\n",
              flood.c_str(), names.c_str(), hostBefore, hostGrowth, annBefore, annGrowth);
  EXPECT_LT(hostGrowth, 64 * 1024);
  EXPECT_LT(annGrowth, 64 * 1024);
  EXPECT_EQ(ann.Last("^CHAT Eve:"), "");
  EXPECT_EQ(host.Last("^CHAT Eve:"), "");
  EXPECT_TRUE(ann.Wait("^PLAYER slot=1 " + NameOf("Eve") + " ", 1000));
  EXPECT_TRUE(host.Wait("^ROSTER slot=1 netId=[0-9]+ " + NameOf("Eve") + " ", 1000));
}

// One client floods the host with chat lines, game info requests and player info at 10,000 messages
// a second, sent as the game sends its reliable messages (guaranteed) or its frequent ones (not
// guaranteed). The others' world broadcast keeps its pace (no gap over 100 ms) and every chat line
// they type is relayed to the other within a second; of the flood only a trickle is passed on.
void Flood::FloodWhileOthersChat(const std::string& how) {
  const auto all = Session({"Eve", "Ann", "Cid"});
  Player &host = *all[0], &eve = *all[1], &ann = *all[2], &cid = *all[3];
  ASSERT_TRUE(host.Do("received"));
  ASSERT_TRUE(ann.Do("worldgaps"));
  ASSERT_TRUE(cid.Do("worldgaps"));
  const std::size_t annMark = ann.LineCount(), cidMark = cid.LineCount();
  constexpr int kSeconds = 4, kLines = 6;
  const int flood =
      eve.Begin("flood chat,info,playerinfo " + std::to_string(10000 * kSeconds) + " 10000 " + how);
  ASSERT_TRUE(ann.Do("sleep 300"));
  long worst = 0;
  for (int i = 0; i < kLines; ++i) {
    for (auto [from, to, name] : {std::tuple{&ann, &cid, "Ann"}, std::tuple{&cid, &ann, "Cid"}}) {
      const std::string text = "line " + std::to_string(i) + " of " + name;
      SCOPED_TRACE(text);
      const std::size_t mark = to->LineCount();
      ASSERT_TRUE(from->Do("type " + text));
      const auto sent = from->TimeOf("^DONE [0-9]+ type " + text + "$");
      ASSERT_TRUE(to->Wait("^CHAT " + std::string(name) + ":" + text + "$", 5000));
      const auto seen = to->TimeOf("^CHAT " + std::string(name) + ":" + text + "$", mark);
      ASSERT_TRUE(sent && seen);
      const long ms = std::chrono::duration_cast<milliseconds>(*seen - *sent).count();
      worst = std::max(worst, ms);
      EXPECT_LT(ms, 1000) << text;
    }
    ASSERT_TRUE(ann.Do("sleep 400"));
  }
  // The lines went out while the flood ran.
  EXPECT_EQ(eve.Last("^FLOOD "), "");
  ASSERT_TRUE(eve.Finished(flood, 30000));
  ASSERT_TRUE(ann.Do("worldgaps"));
  ASSERT_TRUE(cid.Do("worldgaps"));
  ASSERT_TRUE(host.Do("received"));
  const std::string annGaps = ann.Last("^WORLDGAPS "), cidGaps = cid.Last("^WORLDGAPS ");
  const int floodLines = ann.Count("^CHAT Eve:flood$", annMark) + cid.Count("^CHAT Eve:flood$", cidMark);
  std::printf(
      "message flood (%s): %s; host %s; chat relayed within %ld ms at worst; Ann %s, Cid %s; flood lines "
      "passed "
      "on: %d\n",
      how.c_str(), eve.Last("^FLOOD ").c_str(), host.Last("^RECEIVED ").c_str(), worst, annGaps.c_str(),
      cidGaps.c_str(), floodLines);
  EXPECT_GT(Number(annGaps, "count"), 10 * kSeconds);
  // A player's own frame that a busy machine holds back makes a gap look longer than it was; what
  // counts is the gap the broadcasts surely had.
  EXPECT_LE(Number(annGaps, "sure"), 100);
  EXPECT_LE(Number(cidGaps, "sure"), 100);
  // The flooder's allowance: 8 lines at once and one each half second, to each of the two.
  EXPECT_LE(floodLines, 2 * (8 + 2 * (kSeconds + 4)));
}

TEST_F(Flood, GuaranteedMessagesLeaveTheOthersPlaying) { FloodWhileOthersChat("reliable"); }
TEST_F(Flood, UnguaranteedMessagesLeaveTheOthersPlaying) { FloodWhileOthersChat("frequent"); }

}  // namespace
}  // namespace nettest
