// Group events in a peer-to-peer session of three zarvik_peer processes on 127.0.0.1: every peer
// sees the same group events in the same order, so the members that each one tracks from the
// add (13) and remove (14) events agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "peer_process.h"

namespace {

using peertest::PeerProcess;

std::string Init(const char* flags) { return std::string("init ") + peertest::kGuid + " 8 " + flags; }

std::string Value(const std::string& fieldLine, const std::string& key) {
  const size_t at = fieldLine.find(" " + key + "=");
  if (at == std::string::npos) return "";
  const size_t from = at + key.size() + 2;
  return fieldLine.substr(from, fieldLine.find(' ', from) - from);
}

// The group events a peer printed, in order, as "id group [player]".
std::vector<std::string> GroupEvents(const PeerProcess& p) {
  std::vector<std::string> out;
  int id = 0;
  std::map<std::string, std::string> fields;
  auto flush = [&] {
    if (id == 12 || id == 15) out.push_back(std::to_string(id) + " " + fields["GroupID"]);
    if (id == 13 || id == 14)
      out.push_back(std::to_string(id) + " " + fields["GroupID"] + " " + fields["PlayerID"]);
    id = 0;
    fields.clear();
  };
  for (const std::string& l : p.Lines()) {
    if (l.rfind("FIELD ", 0) == 0) {
      const size_t nameAt = l.find(' ', 6) + 1;
      fields[l.substr(nameAt, l.find(' ', nameAt) - nameAt)] = Value(l, "long");
      continue;
    }
    flush();
    if (l.rfind("EVENT ", 0) == 0) id = std::atoi(l.c_str() + 6);
  }
  flush();
  return out;
}

std::string Dump(const PeerProcess& p) { return "\n--- output ---\n" + p.output(); }

TEST(ZarvikNetGroups, EveryPeerSeesTheMembersLeaveADestroyedGroup) {
  const std::string port = std::to_string(peertest::FreeUdpPort());
  // The host makes a group of all three players, once the joiners know each other, and destroys it.
  PeerProcess host(
      Init("0x86") + "; host " + port + " PEERS; wait 28 5000; save me LocalID; clear;" +
      "wait 4 15000; save a PlayerID; clear; wait 4 15000; save b PlayerID; clear; sleep 1500;" +
      "gcreate Team \\e 1; wait 12 5000; save gid GroupID; clear; call ZRV_GroupAddPlayer $me $gid 1;" +
      "call ZRV_GroupAddPlayer $a $gid 1; call ZRV_GroupAddPlayer $b $gid 1; sleep 800;" +
      "call ZRV_GroupDestroy $gid 1; drain 1000; shutdown");
  const std::string join =
      "; connect NAME 127.0.0.1 " + port + "; wait 3 15000; wait 15 20000; drain 300; shutdown";
  auto joiner = [&](const std::string& name) {
    std::string script = Init("0x8A") + join;
    script.replace(script.find("NAME"), 4, name);
    return script;
  };
  PeerProcess anna(joiner("anna"));
  PeerProcess bert(joiner("bert"));
  EXPECT_EQ(host.Wait(30000), 0) << Dump(host);
  EXPECT_EQ(anna.Wait(30000), 0) << Dump(anna);
  EXPECT_EQ(bert.Wait(30000), 0) << Dump(bert);

  const std::vector<std::string> seen = GroupEvents(host);
  ASSERT_EQ(seen.size(), 8u) << Dump(host);  // created, three added, three removed, destroyed
  EXPECT_EQ(seen.front().substr(0, 3), "12 ");
  EXPECT_EQ(seen.back().substr(0, 3), "15 ");
  for (const PeerProcess* p : {&anna, &bert}) EXPECT_EQ(GroupEvents(*p), seen) << Dump(*p);
  // Membership followed from the events: all three were in, none is left.
  for (const PeerProcess* p : {&host, &anna, &bert}) {
    std::set<std::string> members;
    size_t most = 0;
    for (const std::string& e : GroupEvents(*p)) {
      const std::string player = e.substr(e.rfind(' ') + 1);
      if (e.rfind("13 ", 0) == 0) members.insert(player);
      if (e.rfind("14 ", 0) == 0) members.erase(player);
      most = std::max(most, members.size());
    }
    EXPECT_EQ(most, 3u) << Dump(*p);
    EXPECT_TRUE(members.empty()) << Dump(*p);
  }
}

}  // namespace
