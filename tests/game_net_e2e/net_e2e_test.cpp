// Network play end to end: a host and its clients, each a net_test_player process in a working
// folder of its own, play on 127.0.0.1 (see network_play.h). No test runs longer than about a
// minute.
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

#include "network_play.h"

namespace {

using nettest::NetworkPlay;
using nettest::Player;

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
  EXPECT_TRUE(host.Wait("^ROSTER slot=1 netId=[0-9]+ " + NameOf("Ann") +
                        " room=180 x=[0-9]+ y=[0-9]+ score=0 team=0"));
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

// A join gives the host the whole join time: a host that comes up a few seconds after the client
// started connecting (after its first connect gave up) is still joined.
TEST_F(NetworkPlay, JoinWaitsForAHostThatComesUpLate) {
  Player& bob = Start("Bob", "client", 3);
  std::this_thread::sleep_for(std::chrono::milliseconds(4500));
  Player& host = StartHost("Hal");
  EXPECT_TRUE(bob.Wait("^JOINED slot=1$", 14000));
  EXPECT_TRUE(host.Wait("^ROSTER slot=1 netId=[0-9]+ " + NameOf("Bob"), 5000));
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
    EXPECT_NE(host.Last("^ROSTER slot=" + std::to_string(slot) + " netId=[0-9]+ " +
                        NameOf("P" + std::to_string(slot))),
              "");
}

}  // namespace
