// Joining by hand-built frames: the password proof and the layer's protocol version, seen from a raw ENet
// joiner against a real host and from a real joiner against a raw ENet host, all on 127.0.0.1.
#include <gtest/gtest.h>
#include <enet/enet.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>

#include "platform/dplay/frames.h"
#include "platform/dplay/proof.h"
#include "platform/dplay/wire.h"
#include "session_fixture.h"

using namespace dptest;

namespace {

using Frame = std::vector<std::uint8_t>;

// Services a raw ENet host until a frame arrives (or the time is up); connect and disconnect events are
// taken and passed over.
std::optional<Frame> NextFrame(ENetHost* h, int ms = 3000, ENetPeer** from = nullptr) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  ENetEvent ev;
  while (Clock::now() < end) {
    if (enet_host_service(h, &ev, 10) <= 0) continue;
    if (ev.type == ENET_EVENT_TYPE_CONNECT && from != nullptr) *from = ev.peer;
    if (ev.type != ENET_EVENT_TYPE_RECEIVE) continue;
    Frame f(ev.packet->data, ev.packet->data + ev.packet->dataLength);
    enet_packet_destroy(ev.packet);
    if (from != nullptr) *from = ev.peer;
    if (!f.empty() && f[0] == wire::kBeat) continue;  // keep-alives say nothing
    return f;
  }
  return std::nullopt;
}

void SendFrame(ENetPeer* p, const Frame& f) {
  enet_peer_send(p, 0, enet_packet_create(f.data(), f.size(), ENET_PACKET_FLAG_RELIABLE));
}

// The join frame of the layer's first version, built by hand: a 16-byte proof where the current one has 32.
Frame OldJoin(std::uint32_t version) {
  wire::Writer w;
  w.u8(wire::kJoin);
  w.u32(version);
  w.u8(0);
  w.guid(kApp);
  w.guid(GUID_NULL);
  const std::uint8_t proof[16] = {0x5a};
  w.bytes(proof, sizeof proof);
  w.u32(0);
  w.text(u"old");
  w.blob({});
  w.blob({});
  return std::move(w.data());
}

// The current join frame with the proof for `password` over the host's challenge.
Frame CurrentJoin(const std::uint8_t* challenge, const char16_t* password) {
  wire::JoinFrame j;
  j.app = kApp;
  wire::PasswordProof(password, challenge, j.proof);
  j.name = u"raw";
  wire::Writer w;
  wire::WriteJoin(j, w);
  return std::move(w.data());
}

class DplayJoin : public ::testing::Test {
 protected:
  Recorder sr;
  Server server;
  DWORD port = 0;

  void HostSession(const char16_t* password) {
    ASSERT_EQ(server.Initialize(&sr, Recorder::Handler, 0), S_OK);
    Address dev = LoopbackDevice(0);
    Address* devs[] = {&dev};
    ApplicationDesc d = Desc(DPNSESSION_CLIENT_SERVER, u"s", password);
    ASSERT_EQ(server.Host(&d, devs, 1, nullptr, nullptr, nullptr, 0), S_OK);
    port = server.BoundPort();
  }

  // A raw joiner: waits for the challenge, answers with the frame `join` builds from it, and gives back
  // the host's answer.
  std::optional<Frame> RawJoin(const std::function<Frame(const std::uint8_t* challenge)>& join) {
    ENetHost* raw = enet_host_create(nullptr, 1, 3, 0, 0);
    if (raw == nullptr) return std::nullopt;
    ENetAddress a{};
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = static_cast<enet_uint16>(port);
    ENetPeer* p = enet_host_connect(raw, &a, 3, 0);
    std::optional<Frame> answer;
    std::optional<Frame> ch = NextFrame(raw);
    if (ch && ch->size() == 1 + wire::kChallengeSize && (*ch)[0] == wire::kChallenge) {
      SendFrame(p, join(ch->data() + 1));
      answer = NextFrame(raw);
    }
    enet_peer_disconnect_now(p, 0);
    enet_host_destroy(raw);
    return answer;
  }
};

}  // namespace

TEST_F(DplayJoin, HostAnswersHandBuiltJoinsByProofAndVersion) {
  HostSession(u"secret");
  struct Case {
    const char* what;
    std::function<Frame(const std::uint8_t*)> join;
    HRESULT expected;  // S_OK: accepted
  } cases[] = {
      {"right password", [](const std::uint8_t* c) { return CurrentJoin(c, u"secret"); }, S_OK},
      {"wrong password", [](const std::uint8_t* c) { return CurrentJoin(c, u"Secret"); },
       DPNERR_INVALIDPASSWORD},
      {"no password", [](const std::uint8_t* c) { return CurrentJoin(c, u""); }, DPNERR_INVALIDPASSWORD},
      {"the proof of another challenge",
       [](const std::uint8_t* c) {
         std::uint8_t other[wire::kChallengeSize];
         std::memcpy(other, c, sizeof other);
         other[0] ^= 1;
         return CurrentJoin(other, u"secret");
       },
       DPNERR_INVALIDPASSWORD},
      {"first version, its own layout", [](const std::uint8_t*) { return OldJoin(1); },
       DPNERR_INVALIDVERSION},
      {"first version, only the version",
       [](const std::uint8_t*) {
         return Frame{wire::kJoin, 1, 0, 0, 0};
       },
       DPNERR_INVALIDVERSION},
      {"a later version, a longer frame",
       [](const std::uint8_t* c) {
         Frame f = CurrentJoin(c, u"secret");
         f[1] = static_cast<std::uint8_t>(wire::kProtocolVersion + 1);
         f.insert(f.end(), 40, 0x77);
         return f;
       },
       DPNERR_INVALIDVERSION},
  };
  int accepted = 0;
  for (const auto& k : cases) {
    std::optional<Frame> answer = RawJoin(k.join);
    ASSERT_TRUE(answer.has_value()) << k.what;
    ASSERT_FALSE(answer->empty()) << k.what;
    if (k.expected == S_OK) {
      EXPECT_EQ((*answer)[0], wire::kAccept) << k.what;
      ++accepted;
      continue;
    }
    ASSERT_EQ((*answer)[0], wire::kReject) << k.what;
    wire::Reader r(answer->data() + 1, answer->size() - 1);
    wire::RejectFrame rej;
    ASSERT_TRUE(wire::ParseReject(r, &rej)) << k.what;
    EXPECT_EQ(rej.result, k.expected) << k.what;
  }
  // Only accepted joins reach the application; refusals by proof or version never do.
  EXPECT_EQ(sr.Count(DPN_MSGID_INDICATE_CONNECT), accepted);
  // The host still serves a real joiner of its own version.
  Recorder cr;
  Client c;
  ASSERT_EQ(c.Initialize(&cr, Recorder::Handler, 0), S_OK);
  Address host = LoopbackHost(port);
  ApplicationDesc d = Desc(0, nullptr, u"secret");
  EXPECT_EQ(c.Connect(&d, &host, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, DPNCONNECT_SYNC),
            S_OK);
  c.Close(0);
  server.Close(0);
}

// A real joiner against a raw host: its join carries the current version and a proof from which the
// password cannot be read, and a refusal by version is reported as that, not as a wrong password.
TEST(DplayJoinVersion, JoinerReportsAHostOfAnotherVersion) {
  Recorder cr;
  Client c;
  ASSERT_EQ(c.Initialize(&cr, Recorder::Handler, 0), S_OK);  // also starts ENet
  ENetAddress any{};
  enet_address_set_host_ip(&any, "127.0.0.1");
  ENetHost* raw = enet_host_create(&any, 4, 3, 0, 0);
  ASSERT_NE(raw, nullptr);
  ENetAddress bound{};
  ASSERT_EQ(enet_socket_get_address(raw->socket, &bound), 0);
  Address host = LoopbackHost(bound.port);
  ApplicationDesc d = Desc(0, nullptr, u"hunter2");
  DPNHANDLE h = 0;
  ASSERT_EQ(c.Connect(&d, &host, nullptr, nullptr, nullptr, nullptr, 0, nullptr, &h, 0), DPNSUCCESS_PENDING);

  // Wait for the joiner's transport connect, then challenge it.
  ENetPeer* joiner = nullptr;
  ENetEvent ev;
  for (int i = 0; i < 300 && joiner == nullptr; ++i)
    if (enet_host_service(raw, &ev, 10) > 0 && ev.type == ENET_EVENT_TYPE_CONNECT) joiner = ev.peer;
  ASSERT_NE(joiner, nullptr);
  wire::ChallengeFrame ch;
  for (std::size_t i = 0; i < sizeof ch.nonce; ++i) ch.nonce[i] = static_cast<std::uint8_t>(0xC0 + i);
  wire::Writer cw;
  wire::WriteChallenge(ch, cw);
  SendFrame(joiner, cw.data());

  std::optional<Frame> join = NextFrame(raw);
  ASSERT_TRUE(join.has_value());
  ASSERT_EQ((*join)[0], wire::kJoin);
  wire::Reader jr(join->data() + 1, join->size() - 1);
  wire::JoinFrame jf;
  ASSERT_TRUE(wire::ParseJoin(jr, &jf));
  EXPECT_EQ(jf.version, wire::kProtocolVersion);
  std::uint8_t expect[wire::kProofSize];
  wire::PasswordProof(u"hunter2", ch.nonce, expect);
  EXPECT_TRUE(wire::ProofEqual(jf.proof, expect));
  const std::string pw = "hunter2";
  EXPECT_EQ(std::search(join->begin(), join->end(), pw.begin(), pw.end()), join->end())
      << "the password travels";

  // Refuse it as a host of another version does.
  wire::Writer rw;
  wire::WriteReject(wire::RejectFrame{DPNERR_INVALIDVERSION, {}}, rw);
  SendFrame(joiner, rw.data());
  // The raw host sends only while it is serviced.
  ASSERT_TRUE(Eventually([&] {
    if (enet_host_service(raw, &ev, 5) > 0 && ev.type == ENET_EVENT_TYPE_RECEIVE)
      enet_packet_destroy(ev.packet);
    return cr.Count(DPN_MSGID_CONNECT_COMPLETE) == 1;
  }));
  auto done = cr.Of(DPN_MSGID_CONNECT_COMPLETE);
  EXPECT_EQ(done[0].hr, DPNERR_INVALIDVERSION);
  EXPECT_NE(done[0].hr, DPNERR_INVALIDPASSWORD);
  c.Close(0);
  enet_host_destroy(raw);
}
