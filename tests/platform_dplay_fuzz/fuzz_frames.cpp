// Feeds arbitrary bytes to the session layer's parsers of everything that may arrive before a connection
// belongs to a player, or without any connection: the raw enumeration datagrams and the frames of joining
// and of linking peers. The first byte picks how the input is used: as a raw datagram as it is, as one
// behind the query or the answer tag, or as a frame on a connection (any tag, or the tag of each frame in
// turn). Whatever parses must write back to the same frame, and an answer to a query stays within its bound.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/dplay/frames.h"

namespace {

using namespace dp::wire;

void Require(bool ok) {
  if (!ok) __builtin_trap();
}

// Parses the body of a frame with `parse`; what parses must come back unchanged through the writer.
template <class Frame, class Parse, class Write>
void RoundTrip(const std::uint8_t* body, std::size_t len, Parse parse, Write write) {
  Reader r(body, len);
  Frame f;
  if (!parse(r, &f)) return;
  Writer w;
  write(f, w);
  Require(!w.data().empty());
  Reader again(w.data().data() + 1, w.data().size() - 1);
  Frame g;
  Require(parse(again, &g));
  Require(f == g);
}

void Frames(std::uint8_t tag, const std::uint8_t* body, std::size_t len) {
  switch (tag) {
    case kChallenge:
      RoundTrip<ChallengeFrame>(body, len, ParseChallenge, WriteChallenge);
      break;
    case kJoin:
      RoundTrip<JoinFrame>(body, len, ParseJoin, WriteJoin);
      break;
    case kAccept:
      for (bool peer : {false, true})
        RoundTrip<AcceptFrame>(
            body, len, [peer](Reader& r, AcceptFrame* f) { return ParseAccept(r, peer, f); },
            [peer](const AcceptFrame& f, Writer& w) { WriteAccept(f, peer, w); });
      break;
    case kReject:
      RoundTrip<RejectFrame>(body, len, ParseReject, WriteReject);
      break;
    case kPeerExpect:
      RoundTrip<PeerExpectFrame>(body, len, ParsePeerExpect, WritePeerExpect);
      break;
    case kMeshHello:
      RoundTrip<MeshHelloFrame>(body, len, ParseMeshHello, WriteMeshHello);
      break;
    case kMeshOk:
      RoundTrip<MeshOkFrame>(body, len, ParseMeshOk, WriteMeshOk);
      break;
    default:
      break;  // other frames need a player: they are dropped before any parsing
  }
}

void Datagram(const std::uint8_t* data, std::size_t len) {
  EnumQuery q;
  if (ParseEnumQuery(data, len, &q)) {
    const std::vector<std::uint8_t> w = WriteEnumQuery(q);
    Require(w.size() == kEnumQuerySize);
    EnumQuery q2;
    Require(ParseEnumQuery(w.data(), w.size(), &q2) && q2 == q);
    // The host's answer, with a session name as long as a name may be: never more than twice the query.
    EnumReply a;
    a.nonce = q.nonce;
    a.stamp = q.stamp;
    a.app = q.app;
    for (std::size_t i = 0; i < kMaxNameUnits; ++i)
      a.name.push_back(static_cast<char16_t>(data[i % len] | 0x100));
    const std::vector<std::uint8_t> reply = WriteEnumReply(a);
    Require(reply.size() <= kEnumReplyMax && reply.size() <= 2 * len);
    EnumReply back;
    Require(ParseEnumReply(reply.data(), reply.size(), &back) && back.nonce == q.nonce);
  }
  EnumReply r;
  if (ParseEnumReply(data, len, &r)) {
    const std::vector<std::uint8_t> w = WriteEnumReply(r);
    EnumReply r2;
    Require(ParseEnumReply(w.data(), w.size(), &r2) && r2 == r);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0] % 5;
  const std::uint8_t* rest = data + 1;
  const std::size_t n = size - 1;
  switch (mode) {
    case 0:
      Datagram(rest, n);
      break;
    case 1:
    case 2: {
      std::vector<std::uint8_t> d(4 + n);
      std::memcpy(d.data(), mode == 1 ? kEnumQueryTag : kEnumReplyTag, 4);
      if (n) std::memcpy(d.data() + 4, rest, n);
      Datagram(d.data(), d.size());
      break;
    }
    case 3:
      if (n) Frames(rest[0], rest + 1, n - 1);
      break;
    default:
      for (std::uint8_t tag = kChallenge; tag <= kBeat; ++tag) Frames(tag, rest, n);
      break;
  }
  return 0;
}
