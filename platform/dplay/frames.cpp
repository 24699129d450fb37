/*
 * Turns each frame and raw enumeration datagram into bytes and back. A writer and its parser must
 * name the same fields in the same order, because nothing in the bytes marks where a field starts.
 * Connection writers put their tag byte first, while their parsers start after it; the enumeration
 * pair handles its own four-byte tag. Parsers fill the output as they read and judge at the end,
 * so after a false result the output may be partly written and must not be used.
 */
#include "platform/dplay/frames.h"

#include <algorithm>
#include <cstring>

namespace dp::wire {

namespace {

// A player's information as the joining and mesh frames carry it: its flags, name and data.
void WritePlayerInfo(Writer& w, DWORD infoFlags, const std::u16string& name,
                     const std::vector<std::uint8_t>& data) {
  w.u32(infoFlags);
  w.text(name);
  w.blob(data);
}

void ReadPlayerInfo(Reader& r, DWORD* infoFlags, std::u16string* name, std::vector<std::uint8_t>* data) {
  *infoFlags = r.u32();
  *name = r.text();
  *data = r.blob();
}

}  // namespace

std::vector<std::uint8_t> WriteEnumQuery(const EnumQuery& q) {
  Writer w;
  w.bytes(kEnumQueryTag, 4);
  w.u8(q.version);
  w.guid(q.app);
  w.u32(q.nonce);
  w.u32(q.stamp);
  // The buffer starts as zeros at the fixed size, so whatever the fields don't fill is zero
  // padding. The min keeps the copy inside both buffers.
  std::vector<std::uint8_t> out(kEnumQuerySize, 0);
  std::memcpy(out.data(), w.data().data(), std::min(w.data().size(), out.size()));
  return out;
}

bool ParseEnumQuery(const std::uint8_t* data, std::size_t len, EnumQuery* out) {
  // The length is tested first, so the tag comparison never reads a datagram of another size.
  if (len != kEnumQuerySize || std::memcmp(data, kEnumQueryTag, 4) != 0) return false;
  Reader r(data + 4, len - 4);
  out->version = r.u8();
  out->app = r.guid();
  out->nonce = r.u32();
  out->stamp = r.u32();
  // The rest is padding.
  return r.ok() && out->version == kEnumVersion;
}

std::vector<std::uint8_t> WriteEnumReply(const EnumReply& rep) {
  Writer w;
  w.bytes(kEnumReplyTag, 4);
  w.u32(rep.nonce);
  w.u32(rep.stamp);
  w.u32(rep.flags);
  w.guid(rep.instance);
  w.guid(rep.app);
  w.u32(rep.maxPlayers);
  w.u32(rep.currentPlayers);
  // Room is counted in UTF-16 units after setting two bytes aside. With 101 bytes left below the
  // limit, (101 - 2) / 2 gives 49 units, and the odd byte stays unused.
  const std::size_t room = (kEnumReplyMax - w.data().size() - 2) / 2;
  w.text(rep.name.substr(0, std::min(room, rep.name.size())));
  return std::move(w.data());
}

bool ParseEnumReply(const std::uint8_t* data, std::size_t len, EnumReply* out) {
  if (len < 4 || len > kEnumReplyMax || std::memcmp(data, kEnumReplyTag, 4) != 0) return false;
  Reader r(data + 4, len - 4);
  out->nonce = r.u32();
  out->stamp = r.u32();
  out->flags = r.u32();
  out->instance = r.guid();
  out->app = r.guid();
  out->maxPlayers = r.u32();
  out->currentPlayers = r.u32();
  out->name = r.text();
  return r.atEnd();
}

void WriteChallenge(const ChallengeFrame& f, Writer& w) {
  w.u8(kChallenge);
  w.bytes(f.nonce, kChallengeSize);
}

bool ParseChallenge(Reader& r, ChallengeFrame* out) {
  r.bytes(out->nonce, kChallengeSize);
  return r.atEnd();
}

void WriteJoin(const JoinFrame& f, Writer& w) {
  w.u8(kJoin);
  w.u32(f.version);
  w.u8(f.kind);
  w.guid(f.app);
  w.guid(f.instance);
  w.bytes(f.proof, kProofSize);
  WritePlayerInfo(w, f.infoFlags, f.name, f.data);
  w.blob(f.connectData);
}

bool ParseJoin(Reader& r, JoinFrame* out) {
  const std::uint32_t version = r.u32();
  if (!r.ok()) return false;
  if (version != kProtocolVersion) {
    *out = JoinFrame{};
    out->version = version;
    std::size_t rest = 0;
    r.rest(&rest);
    return true;
  }
  out->version = version;
  out->kind = r.u8();
  out->app = r.guid();
  out->instance = r.guid();
  r.bytes(out->proof, kProofSize);
  ReadPlayerInfo(r, &out->infoFlags, &out->name, &out->data);
  out->connectData = r.blob();
  return r.atEnd();
}

void WriteAccept(const AcceptFrame& f, bool peer, Writer& w) {
  w.u8(kAccept);
  w.u32(f.you);
  w.u32(f.host);
  w.u32(f.flags);
  w.guid(f.instance);
  w.guid(f.app);
  w.u32(f.maxPlayers);
  w.u32(f.currentPlayers);
  w.text(f.name);
  w.blob(f.appReserved);
  WritePlayerInfo(w, f.hostInfoFlags, f.hostName, f.hostData);
  w.blob(f.reply);
  // Both ends must agree on peer: the frame doesn't say whether the token and links follow, and
  // ParseAccept fails on bytes it didn't expect.
  if (!peer) return;
  w.bytes(f.token, 16);
  w.u32(static_cast<std::uint32_t>(f.links.size()));
  for (const AcceptLink& l : f.links) {
    w.u32(l.id);
    w.u32(l.ip);
    w.u16(l.port);
  }
}

bool ParseAccept(Reader& r, bool peer, AcceptFrame* out) {
  out->you = r.u32();
  out->host = r.u32();
  out->flags = r.u32();
  out->instance = r.guid();
  out->app = r.guid();
  out->maxPlayers = r.u32();
  out->currentPlayers = r.u32();
  out->name = r.text();
  out->appReserved = r.blob();
  ReadPlayerInfo(r, &out->hostInfoFlags, &out->hostName, &out->hostData);
  out->reply = r.blob();
  // Cleared for client sessions too, so a reused structure can't keep links from an earlier frame.
  out->links.clear();
  if (peer) {
    r.bytes(out->token, 16);
    // With 25 bytes left, a count of 3 needs 30 and is refused.
    const std::uint32_t n = r.u32();
    // Each link takes 10 bytes: a count beyond what is left is refused before anything is reserved.
    if (n > kMaxPeersInAccept || std::size_t(n) * 10 > r.remaining()) return false;
    out->links.reserve(n);
    for (std::uint32_t i = 0; i < n && r.ok(); ++i) {
      AcceptLink l;
      l.id = r.u32();
      l.ip = r.u32();
      l.port = r.u16();
      out->links.push_back(l);
    }
  }
  if (!r.atEnd() || !ValidPlayerId(out->you) || !ValidPlayerId(out->host) || out->you == out->host)
    return false;
  for (const AcceptLink& l : out->links)
    if (!ValidPlayerId(l.id) || l.id == out->you || l.id == out->host) return false;
  return true;
}

void WriteReject(const RejectFrame& f, Writer& w) {
  w.u8(kReject);
  // The code crosses as its 32-bit pattern, and ParseReject casts it back: 0x80004005 arrives as
  // the same negative HRESULT, so failure tests still work.
  w.u32(static_cast<std::uint32_t>(f.result));
  w.blob(f.reply);
}

bool ParseReject(Reader& r, RejectFrame* out) {
  out->result = static_cast<HRESULT>(r.u32());
  out->reply = r.blob();
  return r.atEnd();
}

void WritePeerExpect(const PeerExpectFrame& f, Writer& w) {
  w.u8(kPeerExpect);
  w.u32(f.id);
  w.bytes(f.token, 16);
  WritePlayerInfo(w, f.infoFlags, f.name, f.data);
}

bool ParsePeerExpect(Reader& r, PeerExpectFrame* out) {
  out->id = r.u32();
  r.bytes(out->token, 16);
  ReadPlayerInfo(r, &out->infoFlags, &out->name, &out->data);
  return r.atEnd() && ValidPlayerId(out->id);
}

void WriteMeshHello(const MeshHelloFrame& f, Writer& w) {
  w.u8(kMeshHello);
  w.u32(f.id);
  w.bytes(f.token, 16);
}

// Checks the layout only. Unlike ParsePeerExpect it doesn't put the id through ValidPlayerId, so
// true doesn't mean that the id can name a player.
bool ParseMeshHello(Reader& r, MeshHelloFrame* out) {
  out->id = r.u32();
  r.bytes(out->token, 16);
  return r.atEnd();
}

void WriteMeshOk(const MeshOkFrame& f, Writer& w) {
  w.u8(kMeshOk);
  w.u32(f.id);
  WritePlayerInfo(w, f.infoFlags, f.name, f.data);
}

bool ParseMeshOk(Reader& r, MeshOkFrame* out) {
  out->id = r.u32();
  ReadPlayerInfo(r, &out->infoFlags, &out->name, &out->data);
  return r.atEnd();
}

}  // namespace dp::wire
