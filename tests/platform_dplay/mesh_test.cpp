// The peer mesh seen from a raw ENet newcomer: it joins a real host by hand-built frames and then links to
// the session's other peer, which takes only a link that presents the token the host gave out for it.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <optional>

#include "platform/dplay/frames.h"
#include "platform/dplay/proof.h"
#include "platform/dplay/wire.h"
#include "session_fixture.h"

using namespace dptest;

namespace {

using Frame = std::vector<std::uint8_t>;

// The raw newcomer: one ENet host with its connections to the session's host and to the other peer.
class RawNewcomer {
 public:
  RawNewcomer() : host_(enet_host_create(nullptr, 8, 3, 0, 0)) {}
  ~RawNewcomer() {
    if (host_ != nullptr) enet_host_destroy(host_);
  }
  bool ok() const { return host_ != nullptr; }

  ENetPeer* Connect(DWORD port) {
    ENetAddress a{};
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = static_cast<enet_uint16>(port);
    return enet_host_connect(host_, &a, 3, 0);
  }

  void Send(ENetPeer* to, const Frame& f) {
    enet_peer_send(to, 0, enet_packet_create(f.data(), f.size(), ENET_PACKET_FLAG_RELIABLE));
    enet_host_flush(host_);
  }

  // Services every connection until a frame of `from` other than a keep-alive arrives or the time is up;
  // frames of the other connections are kept for them.
  std::optional<Frame> Next(ENetPeer* from, int ms = 3000) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    ENetEvent ev;
    while (kept_[from].empty() && Clock::now() < end) {
      if (enet_host_service(host_, &ev, 10) <= 0 || ev.type != ENET_EVENT_TYPE_RECEIVE) continue;
      Frame f(ev.packet->data, ev.packet->data + ev.packet->dataLength);
      enet_packet_destroy(ev.packet);
      if (!f.empty() && f[0] != wire::kBeat) kept_[ev.peer].push_back(std::move(f));
    }
    if (kept_[from].empty()) return std::nullopt;
    Frame f = std::move(kept_[from].front());
    kept_[from].pop_front();
    return f;
  }

 private:
  ENetHost* host_;
  std::map<ENetPeer*, std::deque<Frame>> kept_;
};

Frame PeerJoin(const std::uint8_t* challenge) {
  wire::JoinFrame j;
  j.kind = 1;
  j.app = kApp;
  wire::PasswordProof(u"", challenge, j.proof);
  j.name = u"raw";
  wire::Writer w;
  wire::WriteJoin(j, w);
  return std::move(w.data());
}

Frame Hello(DPNID id, const std::uint8_t* token) {
  wire::MeshHelloFrame h;
  h.id = id;
  std::copy(token, token + 16, h.token);
  wire::Writer w;
  wire::WriteMeshHello(h, w);
  return std::move(w.data());
}

struct Node {
  Recorder rec;  // outlives the peer
  Peer peer;
};

int CreatedAs(const Recorder& rec, DPNID id) {
  int n = 0;
  for (const auto& e : rec.Of(DPN_MSGID_CREATE_PLAYER)) n += e.player == id;
  return n;
}

}  // namespace

TEST(DplayMesh, APeerLinksOnlyTheNewcomerThatPresentsTheHostsToken) {
  Node a, b;
  ASSERT_EQ(a.peer.Initialize(&a.rec, Recorder::Handler, 0), S_OK);
  Address dev = LoopbackDevice(0);
  Address* devs[] = {&dev};
  ApplicationDesc d = Desc(0);
  ASSERT_EQ(a.peer.Host(&d, devs, 1, nullptr, nullptr, nullptr, 0), S_OK);
  const DWORD port = a.peer.BoundPort();
  ASSERT_EQ(b.peer.Initialize(&b.rec, Recorder::Handler, 0), S_OK);
  Address host = LoopbackHost(port);
  ASSERT_EQ(b.peer.Connect(&d, &host, &dev, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                           DPNCONNECT_SYNC),
            S_OK);
  const DPNID idb = b.peer.LocalPlayerId();

  RawNewcomer raw;
  ASSERT_TRUE(raw.ok());
  // Before it joins, the newcomer already says hello to the other peer under the id it is about to get
  // (ids follow the order of joining), with a token of its own making: the peer holds the hello until the
  // host's notice of that id comes, and then drops it.
  const DPNID next = idb + 1;
  const std::uint8_t made[16] = {0x42};
  ENetPeer* early = raw.Connect(b.peer.BoundPort());
  std::optional<Frame> ech = raw.Next(early);
  ASSERT_TRUE(ech && (*ech)[0] == wire::kChallenge);
  raw.Send(early, Hello(next, made));
  ASSERT_FALSE(raw.Next(early, 200).has_value());

  // The newcomer joins the host and learns its token and where the other peer is.
  ENetPeer* toHost = raw.Connect(port);
  std::optional<Frame> ch = raw.Next(toHost);
  ASSERT_TRUE(ch && ch->size() == 1 + wire::kChallengeSize && (*ch)[0] == wire::kChallenge);
  raw.Send(toHost, PeerJoin(ch->data() + 1));
  std::optional<Frame> answer = raw.Next(toHost);
  ASSERT_TRUE(answer && !answer->empty() && (*answer)[0] == wire::kAccept);
  wire::Reader r(answer->data() + 1, answer->size() - 1);
  wire::AcceptFrame acc;
  ASSERT_TRUE(wire::ParseAccept(r, true, &acc));
  ASSERT_EQ(acc.links.size(), 1u);
  ASSERT_EQ(acc.links[0].id, idb);
  const DPNID me = acc.you;
  ASSERT_EQ(me, next);
  ASSERT_FALSE(raw.Next(early, 300).has_value());  // the early hello is not taken
  EXPECT_EQ(CreatedAs(b.rec, me), 0);
  std::uint8_t wrong[16];
  std::copy(acc.token, acc.token + 16, wrong);
  wrong[15] ^= 1;

  struct Case {
    const char* what;
    DPNID id;
    const std::uint8_t* token;
    bool linked;  // the peer answers and creates the newcomer's player
  } cases[] = {
      {"the newcomer's id with a wrong token", me, wrong, false},
      {"an id nobody announced, with the token", me + 1000, acc.token, false},
      {"the newcomer's id with its token", me, acc.token, true},
      {"the same link once more", me, acc.token, false},
  };
  int linked = 0;
  for (const auto& k : cases) {
    ENetPeer* link = raw.Connect(acc.links[0].port);
    ch = raw.Next(link);  // every incoming connection is offered the join's challenge first
    ASSERT_TRUE(ch && (*ch)[0] == wire::kChallenge) << k.what;
    raw.Send(link, Hello(k.id, k.token));
    std::optional<Frame> ok = raw.Next(link, k.linked ? 3000 : 300);
    ASSERT_EQ(ok.has_value(), k.linked) << k.what;
    if (k.linked) {
      ASSERT_EQ((*ok)[0], wire::kMeshOk) << k.what;
      wire::Reader okr(ok->data() + 1, ok->size() - 1);
      wire::MeshOkFrame f;
      ASSERT_TRUE(wire::ParseMeshOk(okr, &f)) << k.what;
      EXPECT_EQ(f.id, idb) << k.what;
      ASSERT_TRUE(b.rec.WaitCount(DPN_MSGID_CREATE_PLAYER, 3)) << k.what;
    }
    linked += k.linked;
    EXPECT_EQ(CreatedAs(b.rec, me), linked) << k.what;
    EXPECT_EQ(CreatedAs(b.rec, me + 1000), 0) << k.what;
  }
  // Exactly one player for the newcomer, through the one link that presented its token.
  EXPECT_EQ(linked, 1);
  EXPECT_EQ(b.rec.Count(DPN_MSGID_CREATE_PLAYER), 3);
  b.peer.Close(0);
  a.peer.Close(0);
}
