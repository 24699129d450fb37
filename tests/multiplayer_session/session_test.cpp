// Session tests: the library's state is process-wide, so host and clients are separate zarvik_peer
// processes on 127.0.0.1, each on a port of its own and bounded in time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "peer_process.h"

namespace {

using peertest::kGuid;
using peertest::PeerProcess;

// Limit for one Wait call, not for a whole test, so a test with two peers may take up to twice as
// long. A peer still running after it is killed and Wait returns -1, which fails the check for
// exit code 0.
constexpr int kLimitMs = 30000;

// Gives one script command without a closing ';', so callers add the separator themselves. The
// tests pass 0x85 for the peer that hosts and 0x89 for the one that connects; the peer session
// test uses 0x86 and 0x8A instead.
std::string Init(const char* flags) { return std::string("init ") + kGuid + " 8 " + flags; }

// The ids of the EVENT lines in the order they were printed (only those in `only` when given).
std::vector<int> EventIds(const PeerProcess& p, std::vector<int> only = {}) {
  std::vector<int> ids;
  for (const std::string& l : p.LinesStarting("EVENT ")) {
    // Offset 6 skips "EVENT ", and atoi stops at the first character that is not a digit, so text
    // after the id does no harm.
    const int id = std::atoi(l.c_str() + 6);
    // An empty filter keeps each id. With a filter, events outside it are dropped before the
    // comparison, so a test can check the order of the events it cares about without listing
    // unrelated ones that may come between them.
    bool keep = only.empty();
    for (int o : only) keep = keep || o == id;
    if (keep) ids.push_back(id);
  }
  return ids;
}

// The FIELD lines printed for the `nth` event of id `id` (0 = the first one).
std::vector<std::string> FieldsOf(const PeerProcess& p, int id, int nth = 0) {
  std::vector<std::string> out;
  bool in = false;
  int seen = -1;
  for (const std::string& l : p.Lines()) {
    // The && matters: `seen` is raised only by an event with the wanted id, so it counts those
    // events alone. With id 7 and nth 1, the first 7 makes seen 0 and leaves `in` false, the
    // second makes it 1 and opens the block, and a third makes it 2 and does not reopen it.
    if (l.rfind("EVENT ", 0) == 0) {
      in = std::atoi(l.c_str() + 6) == id && ++seen == nth;
      continue;
    }
    if (in && l.rfind("FIELD ", 0) == 0) out.push_back(l);
    // The first line that is not a FIELD line closes the block, so FIELD lines printed later by
    // another command are not counted as part of this event. When the event never came, the result
    // is empty, and size checks fail rather than crash.
    if (in && l.rfind("FIELD ", 0) != 0) in = false;
  }
  return out;
}

// The field line of `name` in the given lines, "" when absent.
std::string FieldNamed(const std::vector<std::string>& fields, const std::string& name) {
  for (const std::string& f : fields) {
    // The search starts after "FIELD ", so it finds the space behind the index. In "FIELD 0 Fld0
    // ..." that is position 7 and the name starts at 8.
    const size_t sp = f.find(' ', 6);
    // The space added to the name makes the match exact: without it, a search for "Fld1" would
    // also accept "Fld10".
    if (f.compare(sp + 1, name.size() + 1, name + " ") == 0) return f;
  }
  return std::string();
}

// The text after " key=" up to the next space or the end of the line, or "" when the key is
// absent. The leading space keeps a key from matching the tail of a longer one. Values can be cut
// at a space because the peer prints a space inside a string as \x20, as the first test expects.
std::string Part(const std::string& line, const std::string& key) {
  const size_t at = line.find(" " + key + "=");
  if (at == std::string::npos) return std::string();
  const size_t from = at + key.size() + 2;
  // When no space follows, find gives npos; the count is then huge and substr cuts it at the end
  // of the line.
  return line.substr(from, line.find(' ', from) - from);
}

// The difference of game time and wall clock of a "RESULT timer" line.
long long TimerOffset(const PeerProcess& p) {
  auto lines = p.LinesStarting("RESULT timer ");
  // With no timer line the result is 2^40, far from a real offset, so comparing it with the offset
  // of a peer that did print one fails the tolerance check.
  if (lines.empty()) return 1LL << 40;
  long long t = 0, wall = 0;
  std::sscanf(lines.back().c_str(), "RESULT timer %lld %lld", &t, &wall);
  // Two peers read their timers at different moments, so their game times cannot be compared
  // directly. Subtracting the wall clock, which processes on one machine share, removes that gap:
  // a host at game time 3200 and wall 10000 gives -6800, a client at 1490 and wall 8300 gives
  // -6810, so the timers are 10 ms apart.
  return t - wall;
}

// Streamed into the checks to show the peer's whole output. gtest evaluates the streamed part only
// when a check fails, so passing checks do not build this string.
std::string Dump(const PeerProcess& p) { return "\n--- output ---\n" + p.output(); }

// The two scripts drive each other. The host replies only after its first event 7, and the client
// shuts down only after that reply, which in turn gives the host the event 5 it waits for.
// Removing one wait can end a session before the other side has what it needs.
TEST(ZarvikNetSession, EveryItemTypeTravelsFromClientToHostInOrder) {
  const std::string port = std::to_string(peertest::FreeUdpPort());
  PeerProcess host(Init("0x85") + "; host " + port +
                   " VOBO; setinfo [server] \\e; starttimer; wait 7 15000;" +
                   "send 0 1 500 48 b:2 s:welcome; wait 5 15000; shutdown");
  PeerProcess client(Init("0x89") + "; connect alice 127.0.0.1 " + port + "; wait 3 15000;" +
                     "send 0 2 1500 50 b:5 w:-2 l:100000 f:2.5 s:hello\\shost n:score l:42 ab:1,2,3 aw:7,8 "
                     "al:-1,5 af:1.5,2.5 ps:x|y||z raw:0600000041ff; wait 7 15000; shutdown");
  // Both peers have been running since they were constructed; the order here only decides whose
  // end is awaited first. Wait reads the output of its own peer alone, so the other one's output
  // stays in its pipe meanwhile. A peer that prints a lot should therefore be awaited first, or it
  // may block on a full pipe.
  EXPECT_EQ(client.Wait(kLimitMs), 0) << Dump(client);
  EXPECT_EQ(host.Wait(kLimitMs), 0) << Dump(host);

  // Host: its own player, the indication, the new player, the message, the player leaving.
  EXPECT_EQ(EventIds(host, {28, 1, 4, 7, 5}), (std::vector<int>{28, 1, 4, 7, 5})) << Dump(host);
  // The context number seen in the indication must come back in the events for the player's
  // arrival and departure, so it is read once here and compared with both.
  const std::string context = Part(FieldNamed(FieldsOf(host, 1), "PlayerContext"), "long");
  EXPECT_EQ(Part(FieldNamed(FieldsOf(host, 1), "Allowed"), "str"), "Y");
  EXPECT_EQ(Part(FieldNamed(FieldsOf(host, 1), "PlayerIP"), "str"), "127.0.0.1");
  EXPECT_EQ(Part(FieldNamed(FieldsOf(host, 4), "PlayerContext"), "long"), context);
  EXPECT_EQ(Part(FieldNamed(FieldsOf(host, 5), "PlayerContext"), "long"), context);
  const std::string playerId = Part(FieldNamed(FieldsOf(host, 4), "PlayerID"), "long");

  const std::vector<std::string> f = FieldsOf(host, 7);
  // The client appends 12 items and the host lists 4 further fields with each message, SenderID
  // and MessageSize among them, which makes 16. This has to be an ASSERT, as the rows below mean
  // little when the field list is wrong.
  ASSERT_EQ(f.size(), 16u) << Dump(host);
  struct Expect {
    const char* name;
    const char* key;
    const char* value;
  };
  // Each row checks one key of one field, so a field whose type and value both matter has two
  // rows. Values are compared as printed text. The named item uses up no number: "score" comes
  // after Fld4 and the next unnamed item is Fld5. The string list "x|y||z" has to keep its empty
  // third element, hence "x,y,,z".
  const Expect expected[] = {
      {"Fld0", "type", "2"},
      {"Fld0", "long", "5"},
      {"Fld1", "type", "4"},
      {"Fld1", "long", "-2"},
      {"Fld2", "long", "100000"},
      {"Fld3", "float", "2.5"},
      {"Fld4", "str", "hello\\x20host"},
      {"score", "long", "42"},
      {"Fld5", "elems", "1,2,3"},
      {"Fld6", "elems", "7,8"},
      {"Fld7", "elems", "-1,5"},
      {"Fld8", "elems", "1.5,2.5"},
      {"Fld9", "type", "65"},
      {"Fld9", "elems", "x,y,,z"},
      {"Fld10", "type", "-128"},
      {"Fld10", "long", "6"},
      {"SenderID", "long", playerId.c_str()},
      {"MessageSize", "long", "111"},
  };
  for (const Expect& e : expected)
    EXPECT_EQ(Part(FieldNamed(f, e.name), e.key), e.value) << e.name << Dump(host);

  // Client: the pending connect, its completion, then the host's reply.
  EXPECT_EQ(EventIds(client, {19, 3, 7}), (std::vector<int>{19, 3, 7})) << Dump(client);
  EXPECT_EQ(Part(FieldNamed(FieldsOf(client, 3), "Error"), "long"), "0");
  const std::vector<std::string> reply = FieldsOf(client, 7);
  EXPECT_EQ(Part(FieldNamed(reply, "Fld1"), "str"), "welcome") << Dump(client);
}

// The host forwards only after two players have joined and a message has come. The first client
// sleeps 1500 ms after connecting, to give the second time to join before the message leaves. The
// second one ends as soon as it has its event 7, while the other two stay up longer so that the
// session outlives the delivery.
TEST(ZarvikNetSession, HostRelaysOneClientsMessageToAnotherWithForward) {
  const std::string port = std::to_string(peertest::FreeUdpPort());
  PeerProcess host(Init("0x85") + "; host " + port + " VOBO; waitn 4 2 15000; wait 7 15000; forward;" +
                   "update 0 2 1500 50; sleep 1500; shutdown");
  PeerProcess a(Init("0x89") + "; connect anna 127.0.0.1 " + port + "; wait 3 15000; sleep 1500;" +
                "send 0 2 1500 50 b:14 s:hi n:who l:3; sleep 2500; shutdown");
  PeerProcess b(Init("0x89") + "; connect bert 127.0.0.1 " + port + "; wait 3 15000; wait 7 15000; shutdown");
  EXPECT_EQ(b.Wait(kLimitMs), 0) << Dump(b);
  EXPECT_EQ(a.Wait(kLimitMs), 0) << Dump(a);
  EXPECT_EQ(host.Wait(kLimitMs), 0) << Dump(host);
  const std::vector<std::string> f = FieldsOf(b, 7);
  EXPECT_EQ(Part(FieldNamed(f, "Fld0"), "long"), "14") << Dump(b);
  EXPECT_EQ(Part(FieldNamed(f, "Fld1"), "str"), "hi") << Dump(b);
  EXPECT_EQ(Part(FieldNamed(f, "who"), "long"), "3") << Dump(b);
  EXPECT_NE(FieldNamed(f, "SenderID"), "");
}

// The client reads its timer only after event 26 and another second, the host after its own
// sleeps. The readings are thus taken at different times, and TimerOffset makes them comparable.
TEST(ZarvikNetSession, ClientTimerKeepsInStepWithTheHost) {
  const std::string port = std::to_string(peertest::FreeUdpPort());
  PeerProcess host(Init("0x85") + "; host " + port +
                   " VOBO; starttimer; sleep 700; wait 4 15000; sleep 2500; timer;" + "sleep 1500; shutdown");
  PeerProcess client(Init("0x89") + "; connect carl 127.0.0.1 " + port + "; wait 3 15000; wait 26 15000;" +
                     "sleep 1000; timer; sleep 1000; shutdown");
  EXPECT_EQ(client.Wait(kLimitMs), 0) << Dump(client);
  EXPECT_EQ(host.Wait(kLimitMs), 0) << Dump(host);
  const long long diff = TimerOffset(host) - TimerOffset(client);
  EXPECT_LT(std::llabs(diff), 40) << Dump(host) << Dump(client);
  // Offset 13 skips "RESULT timer ". The host starts its timer before sleeping 700 and then 2500
  // ms, so a timer that really runs must show more than 2500; without this check two timers
  // standing still could pass for being in step.
  EXPECT_GT(std::atoi(host.LinesStarting("RESULT timer ").back().c_str() + 13), 2500);
}

// The client connects to the relay's port, not the host's, so the traffic between them passes
// through the relay. Message i carries the value i, so the nth event 7 on the host must hold n: a
// lost, doubled or swapped message shows up as a wrong value. The client sleeps 6 seconds after
// its last send, leaving time for lost packets to be sent again before the session closes.
TEST(ZarvikNetSession, GuaranteedMessagesArriveInOrderThroughALossyRelayAndTheTimerSyncs) {
  const int hostPort = peertest::FreeUdpPort();
  const int relayPort = peertest::FreeUdpPort();
  peertest::LossyRelay relay(relayPort, hostPort, 0.10, 2, 30);
  constexpr int kMessages = 40;
  std::string sends;
  for (int i = 0; i < kMessages; ++i) sends += "send 0 0 0 10 l:" + std::to_string(i) + ";";
  PeerProcess host(Init("0x85") + "; host " + std::to_string(hostPort) + " VOBO; starttimer; waitn 7 " +
                   std::to_string(kMessages) + " 25000; timer; sleep 2500; shutdown");
  PeerProcess client(Init("0x89") + "; connect dora 127.0.0.1 " + std::to_string(relayPort) +
                     "; wait 3 20000; wait 26 20000; timer;" + sends + "sleep 6000; shutdown");
  // The scripts' own waits can add up to more than kLimitMs here, so both peers get a longer
  // limit.
  EXPECT_EQ(host.Wait(45000), 0) << Dump(host);
  EXPECT_EQ(client.Wait(45000), 0) << Dump(client);
  std::vector<std::string> values;
  for (int n = 0; n < kMessages; ++n)
    values.push_back(Part(FieldNamed(FieldsOf(host, 7, n), "Fld0"), "long"));
  for (int n = 0; n < kMessages; ++n) EXPECT_EQ(values[size_t(n)], std::to_string(n)) << Dump(host);
  // Proves that the relay really lost packets; without a loss the order check above would say
  // nothing about recovery. The timer tolerance that follows is 120 ms instead of the 40 ms of the
  // direct connection, because the relay also delays packets.
  EXPECT_GT(relay.dropped(), 0);
  EXPECT_LT(std::llabs(TimerOffset(host) - TimerOffset(client)), 120) << Dump(host) << Dump(client);
}

// The host's steps depend on each other: `save` takes a field from the event just awaited, so
// "save pid" must follow the wait for 4 and "save gid" the wait for 12, and later commands use
// $pid and $gid. The client sleeps 2500 ms before it shuts down, to stay connected while the host
// queries it.
TEST(ZarvikNetSession, PlayerInfoGroupsAndConnectionStatistics) {
  const std::string port = std::to_string(peertest::FreeUdpPort());
  PeerProcess host(
      Init("0x85") + "; host " + port + " VOBO; setinfo [server] srvdata; wait 4 15000;" +
      "save pid PlayerID; text ZRV_GetPlayerName $pid; gcreate Team\\sA teamdata 0; wait 12 5000;" +
      "save gid GroupID; call ZRV_GroupAddPlayer $pid $gid 1; wait 13 5000; text ZRV_GroupGetName $gid;" +
      "text ZRV_GroupGetData $gid; call ZRV_GroupGetContext $gid; glist $gid;" +
      "call ZRV_GetConnectionInfo $pid; wait 20 5000; wait 5 15000; shutdown");
  PeerProcess client(Init("0x89") + "; connect alice 127.0.0.1 " + port + "; wait 3 15000; sleep 300;" +
                     "text ZRV_GetServerName; text ZRV_GetServerData; call ZRV_GetConnectionInfo 0;" +
                     "wait 20 5000; sleep 2500; shutdown");
  EXPECT_EQ(client.Wait(kLimitMs), 0) << Dump(client);
  EXPECT_EQ(host.Wait(kLimitMs), 0) << Dump(host);
  const std::string out = host.output();
  // For "OK save pid=123", substr(3) leaves "save pid=123", in which Part finds " pid=" and
  // returns "123". If the line is missing, at(0) throws, which gtest reports as a failure of this
  // test. The glist check below then expects one member, with exactly this id.
  const std::string pid = Part(" " + host.LinesStarting("OK save pid=").at(0).substr(3), "pid");
  EXPECT_NE(out.find("TEXT ZRV_GetPlayerName alice"), std::string::npos) << Dump(host);
  EXPECT_NE(out.find("TEXT ZRV_GroupGetName Team\\x20A"), std::string::npos) << Dump(host);
  EXPECT_NE(out.find("TEXT ZRV_GroupGetData teamdata"), std::string::npos) << Dump(host);
  EXPECT_NE(out.find("RESULT ZRV_GroupGetContext 1"), std::string::npos) << Dump(host);
  EXPECT_NE(out.find("RESULT glist 1 " + pid), std::string::npos) << Dump(host);
  EXPECT_EQ(Part(FieldNamed(FieldsOf(host, 12), "GroupContext"), "long"), "1") << Dump(host);
  EXPECT_EQ(FieldsOf(host, 20).size(), 22u) << Dump(host);
  EXPECT_NE(FieldNamed(FieldsOf(host, 20), "RoundTripLatencyMS"), "");
  EXPECT_NE(client.output().find("TEXT ZRV_GetServerName [server]"), std::string::npos) << Dump(client);
  EXPECT_NE(client.output().find("TEXT ZRV_GetServerData srvdata"), std::string::npos) << Dump(client);
  const std::vector<std::string> stats = FieldsOf(client, 20);
  EXPECT_EQ(stats.size(), 22u) << Dump(client);
  EXPECT_NE(Part(FieldNamed(stats, "PacketsSentGuaranteed"), "long"), "");
}

TEST(ZarvikNetSession, BannedAddressIsRefusedAndGetsNoPlayer) {
  const std::string port = std::to_string(peertest::FreeUdpPort());
  // The ban is in place before the session is hosted, so no connection can come first.
  PeerProcess host(Init("0x85") + "; ncall ZRV_BanIP 127.0.0.1 0; host " + port + " VOBO; wait 1 15000;" +
                   "drain 1500; shutdown");
  PeerProcess client(Init("0x89") + "; connect eve 127.0.0.1 " + port + "; wait 3 15000; shutdown");
  EXPECT_EQ(client.Wait(kLimitMs), 0) << Dump(client);
  EXPECT_EQ(host.Wait(kLimitMs), 0) << Dump(host);
  EXPECT_EQ(Part(FieldNamed(FieldsOf(host, 1), "Allowed"), "str"), "N") << Dump(host);
  // Event 1 does reach the host, as the check above shows, but with Allowed set to N. A refused
  // client must never become a player, so no event 4 may follow, not even during the 1500 ms of
  // draining.
  for (int id : EventIds(host)) EXPECT_NE(id, 4) << Dump(host);
  // DPNERR_HOSTREJECTEDCONNECTION
  EXPECT_EQ(Part(FieldNamed(FieldsOf(client, 3), "Error"), "long"), "-2146074016") << Dump(client);
}

// The client names two of its items after fields that the library fills in itself. The host must
// list them under plain numbers, Fld0 and Fld1, while a lookup of SenderID still answers with the
// id of the player who sent the message. The lookup runs right after the wait for 7, so that it
// reads that message.
TEST(ZarvikNetSession, SenderIdCannotBeForgedByAFieldName) {
  const std::string port = std::to_string(peertest::FreeUdpPort());
  PeerProcess host(Init("0x85") + "; host " + port + " VOBO; wait 4 15000; save pid PlayerID; wait 7 15000;" +
                   "ncall ZRV_FieldGetInteger SenderID; sleep 500; shutdown");
  PeerProcess client(Init("0x89") + "; connect mallory 127.0.0.1 " + port + "; wait 3 15000;" +
                     "send 0 2 1500 50 n:SenderID l:999 n:Flags b:1; sleep 1500; shutdown");
  EXPECT_EQ(client.Wait(kLimitMs), 0) << Dump(client);
  EXPECT_EQ(host.Wait(kLimitMs), 0) << Dump(host);
  // 12 is the length of "OK save pid=", so what remains is the id alone.
  const std::string pid = host.LinesStarting("OK save pid=").at(0).substr(12);
  EXPECT_NE(host.output().find("RESULT ZRV_FieldGetInteger " + pid), std::string::npos) << Dump(host);
  const std::vector<std::string> f = FieldsOf(host, 7);
  EXPECT_EQ(Part(FieldNamed(f, "Fld0"), "long"), "999") << Dump(host);
  EXPECT_EQ(Part(FieldNamed(f, "Fld1"), "long"), "1") << Dump(host);
}

// The client never connects; it only asks. Its 300 ms sleep gives the host time to open the
// session, and the host stays up for 4 seconds to be found. CurrentPlayers is 1 because the host's
// own player counts.
TEST(ZarvikNetSession, QueryHostNamesTheHostAndReadsItsDescription) {
  const std::string port = std::to_string(peertest::FreeUdpPort());
  PeerProcess host(Init("0x85") + "; host " + port + " VOBOQUERY; sleep 4000; shutdown");
  PeerProcess client(Init("0x89") + "; sleep 300; ncall ZRV_QueryHost 127.0.0.1 " + port +
                     "; wait 31 8000; call ZRV_StopHostsEnumeration; shutdown");
  EXPECT_EQ(client.Wait(kLimitMs), 0) << Dump(client);
  EXPECT_EQ(host.Wait(kLimitMs), 0) << Dump(host);
  const std::vector<std::string> f = FieldsOf(client, 31);
  EXPECT_EQ(Part(FieldNamed(f, "HostName"), "str"), "VOBOQUERY") << Dump(client);
  EXPECT_EQ(Part(FieldNamed(f, "HostIP"), "str"), "127.0.0.1") << Dump(client);
  EXPECT_EQ(Part(FieldNamed(f, "CurrentPlayers"), "long"), "1") << Dump(client);
}

TEST(ZarvikNetSession, PeerSessionExchangesMessages) {
  const std::string port = std::to_string(peertest::FreeUdpPort());
  PeerProcess host(Init("0x86") + "; host " + port +
                   " PEERS; wait 7 15000; send 0 2 1500 2 s:back; sleep 1500;" + "shutdown");
  PeerProcess joiner(Init("0x8A") + "; connect bob 127.0.0.1 " + port + "; wait 3 15000;" +
                     "send 0 2 1500 2 b:9; wait 7 15000; shutdown");
  EXPECT_EQ(joiner.Wait(kLimitMs), 0) << Dump(joiner);
  EXPECT_EQ(host.Wait(kLimitMs), 0) << Dump(host);
  EXPECT_EQ(Part(FieldNamed(FieldsOf(host, 7), "Fld0"), "long"), "9") << Dump(host);
  EXPECT_EQ(Part(FieldNamed(FieldsOf(joiner, 7), "Fld0"), "str"), "back") << Dump(joiner);
}

// One peer goes through the whole cycle: init succeeds with -1, a second init while the library is
// up is refused with 0 and error code 2, and a third after shutdown succeeds again. The extra
// shutdown in between must be harmless. Hosting twice on the same port also shows that the first
// session released it.
TEST(ZarvikNetSession, ShutdownEmptiesTheQueueAndTheLibraryCanStartAgain) {
  const std::string port = std::to_string(peertest::FreeUdpPort());
  PeerProcess p("call ZRV_ErrorOption 1; " + Init("0x85") + "; " + Init("0x85") + "; call ZRV_GetErrorCode;" +
                "call ZRV_ClearErrors; host " + port + " ONE; starttimer; send 0 0 0 0 b:1; sleep 300;" +
                "call ZRV_ReceiveQueueCount; shutdown; call ZRV_ReceiveQueueCount; call ZRV_CheckMessages;" +
                "shutdown; " + Init("0x85") + "; host " + port + " TWO; shutdown");
  EXPECT_EQ(p.Wait(kLimitMs), 0) << Dump(p);
  const std::vector<std::string> inits = p.LinesStarting("RESULT init ");
  ASSERT_EQ(inits.size(), 3u) << Dump(p);
  EXPECT_EQ(inits[0], "RESULT init -1");
  EXPECT_EQ(inits[1], "RESULT init 0");
  EXPECT_EQ(inits[2], "RESULT init -1");
  EXPECT_NE(p.output().find("RESULT ZRV_GetErrorCode 2"), std::string::npos) << Dump(p);
  const std::vector<std::string> counts = p.LinesStarting("RESULT ZRV_ReceiveQueueCount ");
  ASSERT_EQ(counts.size(), 2u);
  EXPECT_NE(counts[0], "RESULT ZRV_ReceiveQueueCount 0");  // event 28 and the pending send wait
  EXPECT_EQ(counts[1], "RESULT ZRV_ReceiveQueueCount 0");
  EXPECT_NE(p.output().find("RESULT ZRV_CheckMessages 0"), std::string::npos);
  const std::vector<std::string> hosts = p.LinesStarting("RESULT host ");
  ASSERT_EQ(hosts.size(), 2u);
  EXPECT_EQ(hosts[1], "RESULT host -1") << Dump(p);
}

}  // namespace

namespace {

// Three sends with different flags: the first raises event 6 and then 9, the second neither, the
// third only 6. That gives the sequence 6, 9, 6 checked below, and FieldsOf with nth 1 picks the
// event of the third send. The drain at the end collects an event that might arrive late and break
// the sequence.
TEST(ZarvikNetSession, SendPendingAndSendCompleteShareTheContextNumber) {
  const std::string port = std::to_string(peertest::FreeUdpPort());
  PeerProcess host(Init("0x85") + "; host " + port + " VOBO; wait 7 15000; sleep 1000; shutdown");
  PeerProcess client(Init("0x89") + "; connect gus 127.0.0.1 " + port + "; wait 3 15000;" +
                     "send 0 2 1500 0 b:1; wait 6 5000; wait 9 5000; send 0 2 1500 50 b:2;" +
                     "send 0 2 1500 16 b:3; drain 500; shutdown");
  EXPECT_EQ(client.Wait(kLimitMs), 0) << Dump(client);
  EXPECT_EQ(host.Wait(kLimitMs), 0) << Dump(host);
  const std::string pending = Part(FieldNamed(FieldsOf(client, 6), "MsgContext"), "long");
  EXPECT_EQ(pending, "1") << Dump(client);
  EXPECT_EQ(Part(FieldNamed(FieldsOf(client, 9), "MessageContext"), "long"), pending) << Dump(client);
  EXPECT_EQ(Part(FieldNamed(FieldsOf(client, 9), "Result"), "long"), "0") << Dump(client);
  // Flags 50 ask for neither completion nor pending event; flags 16 only for no completion, so
  // that send's pending event carries no context.
  EXPECT_EQ(EventIds(client, {6, 9}), (std::vector<int>{6, 9, 6})) << Dump(client);
  EXPECT_EQ(Part(FieldNamed(FieldsOf(client, 6, 1), "MsgContext"), "long"), "0") << Dump(client);
}

// Synchronous sends (complete on process: each waits for the host's handler) while the host keeps
// sending to the client: every one returns done at once, none waits for its time-out because the
// client's incoming messages could not be handled meanwhile.
TEST(ZarvikNetSession, SynchronousSendsDoNotStallWhileMessagesArrive) {
  const std::string port = std::to_string(peertest::FreeUdpPort());
  std::string flood;
  // The sleeps alone stretch the flood over at least 750 ms. The client waits 200 ms after
  // connecting, so its synchronous sends start while messages are coming in.
  for (int i = 0; i < 150; ++i) flood += "send 0 2 1500 48 b:9; sleep 5;";
  PeerProcess host(Init("0x85") + "; host " + port + " VOBO; wait 4 15000;" + flood + "sleep 1500; shutdown");
  std::string syncSends;
  for (int i = 0; i < 20; ++i) syncSends += "send 0 2 1500 7 b:" + std::to_string(i) + ";";
  PeerProcess client(Init("0x89") + "; connect sam 127.0.0.1 " + port + "; wait 3 15000; sleep 200; timer;" +
                     syncSends + "timer; drain 300; shutdown");
  EXPECT_EQ(client.Wait(kLimitMs), 0) << Dump(client);
  EXPECT_EQ(host.Wait(kLimitMs), 0) << Dump(host);
  // The peer reports a `send` command as a "RESULT update" line, so the 20 sends give 20 of them,
  // and -1 means success.
  const std::vector<std::string> results = client.LinesStarting("RESULT update ");
  ASSERT_EQ(results.size(), 20u) << Dump(client);
  for (const std::string& r : results) EXPECT_EQ(r, "RESULT update -1") << Dump(client);
  const std::vector<std::string> timers = client.LinesStarting("RESULT timer ");
  ASSERT_EQ(timers.size(), 2u) << Dump(client);
  long long t0 = 0, w0 = 0, t1 = 0, w1 = 0;
  std::sscanf(timers[0].c_str(), "RESULT timer %lld %lld", &t0, &w0);
  std::sscanf(timers[1].c_str(), "RESULT timer %lld %lld", &t1, &w1);
  // The limit covers the 20 sends together. It uses the wall clock rather than the game time,
  // because a client's game time is adjusted to the host's and need not run evenly.
  EXPECT_LT(w1 - w0, 2000) << "a synchronous send waited for its time-out\n" << Dump(client);
}

TEST(ZarvikNetSession, InitializeRefusesBadArgumentsAndLeavesTheLibraryDown) {
  struct Case {
    const char* guid;
    const char* flags;
    // The errors that one failed init leaves in the queue, oldest first.
    std::vector<const char*> codes;
  };
  const Case cases[] = {
      {"{24E43049-A98D-441F-A96C-DB8EB8DB5F3}", "0x85", {"25"}},    // 37 characters
      {"{24E43049-A98D-441F-A96C-DB8EB8DB5F37}}", "0x85", {"25"}},  // 39 characters
      {"{24E43049-A98D-441F-A96C-DB8EB8DB5G37}", "0x85", {"25"}},   // a G among the digits
      {"{24E43049-A98D-441F-A96C-DB8EB8DB5F37}", "0x4", {"22"}},
      {"{24E43049-A98D-441F-A96C-DB8EB8DB5F37}", "0xF", {"21", "23"}},
  };
  // Init() always uses the valid GUID, so the command is built by hand here. The script counts the
  // errors, reads the first, clears it and reads the next. For flags 0xF that gives 21, then 23.
  for (const Case& c : cases) {
    PeerProcess p(
        std::string("call ZRV_ErrorOption 1; init ") + c.guid + " 8 " + c.flags +
        "; call ZRV_ErrorQueueCount; call ZRV_GetErrorCode; call ZRV_ClearError; call ZRV_GetErrorCode;" +
        "call ZRV_UpdateNetwork 0 0 0 0; call ZRV_StartTimer; call ZRV_ErrorQueueCount");
    EXPECT_EQ(p.Wait(kLimitMs), 0) << Dump(p);
    const std::vector<std::string> codes = p.LinesStarting("RESULT ZRV_GetErrorCode ");
    ASSERT_EQ(codes.size(), 2u) << Dump(p);
    EXPECT_EQ(codes[0], std::string("RESULT ZRV_GetErrorCode ") + c.codes[0]) << c.guid << " " << c.flags;
    if (c.codes.size() > 1) {
      EXPECT_EQ(codes[1], std::string("RESULT ZRV_GetErrorCode ") + c.codes[1]);
    }
    EXPECT_NE(p.output().find("RESULT init 0"), std::string::npos);
    // Guarded exports do nothing and raise nothing while the library is down.
    EXPECT_NE(p.output().find("RESULT ZRV_UpdateNetwork 0"), std::string::npos);
    // The last count is taken after one error was cleared and after the two guarded calls, so it
    // must be one less than the errors expected: 1 for flags 0xF, 0 for the other cases. A higher
    // number would mean that a guarded call raised an error.
    EXPECT_EQ(p.LinesStarting("RESULT ZRV_ErrorQueueCount ").back(),
              "RESULT ZRV_ErrorQueueCount " + std::to_string(c.codes.size() - 1))
        << Dump(p);
  }
}

// No player has the id 123456, so a send to it is refused with error 66 and its items are kept.
// Appending b:7 starts a new message and discards them. After the second refusal nothing is
// appended before `update`, so that call sends the kept items, now to a target that exists.
TEST(ZarvikNetSession, RefusedSendKeepsItsItemsOnlyForARetryOfTheSameMessage) {
  const std::string port = std::to_string(peertest::FreeUdpPort());
  PeerProcess host(Init("0x85") + "; host " + port +
                   " VOBO; wait 4 15000; save pid PlayerID; call ZRV_ErrorOption 1;" +
                   "send 123456 2 1500 50 b:66 s:stale; call ZRV_GetErrorCode; send 0 2 1500 50 b:7;" +
                   "send 123456 2 1500 50 b:8 s:again; update 0 2 1500 50; sleep 1000; shutdown");
  PeerProcess client(Init("0x89") + "; connect hal 127.0.0.1 " + port +
                     "; wait 3 15000; wait 7 15000; clear;" + "wait 7 15000; shutdown");
  EXPECT_EQ(client.Wait(kLimitMs), 0) << Dump(client);
  EXPECT_EQ(host.Wait(kLimitMs), 0) << Dump(host);
  EXPECT_NE(host.output().find("RESULT update 0"), std::string::npos) << Dump(host);
  EXPECT_NE(host.output().find("RESULT ZRV_GetErrorCode 66"), std::string::npos) << Dump(host);
  // The next message goes out alone: the refused items do not lead it.
  const std::vector<std::string> f = FieldsOf(client, 7);
  EXPECT_EQ(Part(FieldNamed(f, "Fld0"), "long"), "7") << Dump(client);
  // One item plus the 4 fields listed with each message. The retried message below has two items,
  // hence 6. A stale item left in front would raise the count.
  EXPECT_EQ(f.size(), 5u) << Dump(client);
  // A second send with nothing appended in between retries the refused message whole.
  const std::vector<std::string> retried = FieldsOf(client, 7, 1);
  EXPECT_EQ(Part(FieldNamed(retried, "Fld0"), "long"), "8") << Dump(client);
  EXPECT_EQ(Part(FieldNamed(retried, "Fld1"), "str"), "again") << Dump(client);
  EXPECT_EQ(retried.size(), 6u) << Dump(client);
}

// Each role is asked for something only the other one has, and error 39 is the answer. GetGameInfo
// on the host and GetHostIP on the client are calls that must work in their role.
TEST(ZarvikNetSession, ClientSideQueriesAnswerAsTheirRoleAllows) {
  const std::string port = std::to_string(peertest::FreeUdpPort());
  PeerProcess host(Init("0x85") + "; host " + port +
                   " VOBO; call ZRV_ErrorOption 1; text ZRV_GetServerName;" +
                   "call ZRV_GetErrorCode; call ZRV_GetGameInfo; wait 21 3000; wait 5 15000; shutdown");
  PeerProcess client(
      Init("0x89") + "; connect ida 127.0.0.1 " + port + "; wait 3 15000; call ZRV_ErrorOption 1;" +
      "text ZRV_GetPlayerIP 1; call ZRV_GetErrorCode; text ZRV_GetHostIP; call ZRV_StartTimer;" +
      "call ZRV_GetErrorCode; shutdown");
  EXPECT_EQ(client.Wait(kLimitMs), 0) << Dump(client);
  EXPECT_EQ(host.Wait(kLimitMs), 0) << Dump(host);
  const std::vector<std::string> hostCodes = host.LinesStarting("RESULT ZRV_GetErrorCode ");
  ASSERT_EQ(hostCodes.size(), 1u) << Dump(host);
  EXPECT_EQ(hostCodes[0], "RESULT ZRV_GetErrorCode 39");  // no server name on the server
  EXPECT_EQ(Part(FieldNamed(FieldsOf(host, 21), "SessionName"), "str"), "VOBO") << Dump(host);
  EXPECT_EQ(Part(FieldNamed(FieldsOf(host, 21), "SessionData"), "str"), "") << Dump(host);
  EXPECT_NE(client.output().find("TEXT ZRV_GetHostIP 127.0.0.1"), std::string::npos) << Dump(client);
  const std::vector<std::string> codes = client.LinesStarting("RESULT ZRV_GetErrorCode ");
  ASSERT_EQ(codes.size(), 2u) << Dump(client);
  EXPECT_EQ(codes[0], "RESULT ZRV_GetErrorCode 39");  // a client has no player addresses
  EXPECT_EQ(codes[1], "RESULT ZRV_GetErrorCode 39");  // nor a timer to start (first error stays)
}

}  // namespace

namespace {

// The port number is only stored and read back; no session is hosted, so it need not be a free
// one. The errors are cleared after the refused "Port" key, so the final count of 0 shows that
// neither the text "abc" nor the absent "baud" raised one.
TEST(ZarvikNetSession, DeviceAddressComponentsReadBackAsText) {
  PeerProcess p(
      "call ZRV_ErrorOption 1; " + Init("0x85") +
      "; tcall ZRV_SetSession Port 17002; call ZRV_GetErrorCode; call ZRV_ClearErrors;"
      " tcall ZRV_SetSession port 17002; ntext ZRV_GetSession port; tcall ZRV_SetSession port abc;"
      " ntext ZRV_GetSession port; ntext ZRV_GetSession baud; tcall ZRV_SetSession hostname 127.0.0.1;"
      " ntext ZRV_GetSession hostname; call ZRV_ErrorQueueCount; shutdown");
  EXPECT_EQ(p.Wait(kLimitMs), 0) << Dump(p);
  const std::string out = p.output();
  EXPECT_NE(out.find("RESULT ZRV_GetErrorCode 36"), std::string::npos) << Dump(p);  // keys are case-sensitive
  const std::vector<std::string> texts = p.LinesStarting("TEXT ZRV_GetSession ");
  ASSERT_EQ(texts.size(), 4u) << Dump(p);
  EXPECT_EQ(texts[0], "TEXT ZRV_GetSession 17002");
  EXPECT_EQ(texts[1], "TEXT ZRV_GetSession 0");  // a number that is no number stores 0
  EXPECT_EQ(texts[2], "TEXT ZRV_GetSession ");   // absent
  EXPECT_EQ(texts[3], "TEXT ZRV_GetSession 127.0.0.1");
  EXPECT_NE(out.find("RESULT ZRV_ErrorQueueCount 0"), std::string::npos) << Dump(p);
}

// The host waits for event 5 between its two calls, so the second one meets a player who is really
// gone and must return 0 without ending the peer. The client has to see event 18 for its removal.
TEST(ZarvikNetSession, HostDisconnectsAPlayer) {
  const std::string port = std::to_string(peertest::FreeUdpPort());
  PeerProcess host(Init("0x85") + "; host " + port + " VOBO; wait 4 15000; save pid PlayerID;" +
                   "call ZRV_DestroyPlayer $pid; wait 5 5000; call ZRV_DestroyPlayer $pid; shutdown");
  PeerProcess client(Init("0x89") + "; connect jo 127.0.0.1 " + port +
                     "; wait 3 15000; wait 18 8000; shutdown");
  EXPECT_EQ(client.Wait(kLimitMs), 0) << Dump(client);
  EXPECT_EQ(host.Wait(kLimitMs), 0) << Dump(host);
  const std::vector<std::string> results = host.LinesStarting("RESULT ZRV_DestroyPlayer ");
  ASSERT_EQ(results.size(), 2u) << Dump(host);
  EXPECT_EQ(results[0], "RESULT ZRV_DestroyPlayer -1");
  EXPECT_EQ(results[1], "RESULT ZRV_DestroyPlayer 0");  // gone already
  EXPECT_NE(FieldsOf(client, 18).size(), 0u) << Dump(client);
}

// Both scripts end with `exit` instead of `shutdown`, so the processes end while the session and
// the timer are still up. The host sleeps 1500 ms after the client joined, which counts toward the
// time measured. A peer that hangs is killed at kLimitMs and fails its exit code check; the 10
// second bound also catches one that ends, but slowly.
TEST(ZarvikNetSession, ProcessEndingWithASessionUpExitsPromptly) {
  const std::string port = std::to_string(peertest::FreeUdpPort());
  PeerProcess host(Init("0x85") + "; host " + port + " VOBO; starttimer; wait 4 15000; sleep 1500; exit");
  PeerProcess client(Init("0x89") + "; connect kim 127.0.0.1 " + port + "; wait 26 15000; exit");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client.Wait(kLimitMs), 0) << Dump(client);
  EXPECT_EQ(host.Wait(kLimitMs), 0) << Dump(host);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
