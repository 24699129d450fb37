// The layer's frames that may arrive before a connection belongs to a player, or without any connection:
// the raw enumeration datagrams and the frames of joining and of linking peers. Each has a structure, a
// writer and a bounds-checked parser; the session code and the fuzzer use the same ones. A parser answers
// false for anything but one whole, well-formed frame (nothing left over, every bound kept).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dplay/dplay.h"
#include "platform/dplay/proof.h"
#include "platform/dplay/wire.h"

namespace dp::wire {

// Raw datagrams (the whole datagram, tag included).
struct EnumQuery {
  std::uint8_t version = kEnumVersion;
  GUID app{};
  std::uint32_t nonce = 0;
  std::uint32_t stamp = 0;
  friend bool operator==(const EnumQuery&, const EnumQuery&) = default;
};
// Padded to kEnumQuerySize.
std::vector<std::uint8_t> WriteEnumQuery(const EnumQuery& q);
bool ParseEnumQuery(const std::uint8_t* data, std::size_t len, EnumQuery* out);

struct EnumReply {
  std::uint32_t nonce = 0;
  std::uint32_t stamp = 0;
  DWORD flags = 0;
  GUID instance{}, app{};
  DWORD maxPlayers = 0;
  DWORD currentPlayers = 0;
  std::u16string name;
  friend bool operator==(const EnumReply&, const EnumReply&) = default;
};
// The name is cut so that the reply stays within kEnumReplyMax.
std::vector<std::uint8_t> WriteEnumReply(const EnumReply& r);
bool ParseEnumReply(const std::uint8_t* data, std::size_t len, EnumReply* out);

// Frames on a connection: the writers put the frame tag first; the parsers read what follows it.
struct ChallengeFrame {
  std::uint8_t nonce[kChallengeSize] = {};
  friend bool operator==(const ChallengeFrame&, const ChallengeFrame&) = default;
};
void WriteChallenge(const ChallengeFrame& f, Writer& w);
bool ParseChallenge(Reader& r, ChallengeFrame* out);

struct JoinFrame {
  std::uint32_t version = kProtocolVersion;
  std::uint8_t kind = 0;  // 0 client, 1 peer
  GUID app{}, instance{};
  std::uint8_t proof[kProofSize] = {};
  DWORD infoFlags = 0;
  std::u16string name;
  std::vector<std::uint8_t> data, connectData;
  friend bool operator==(const JoinFrame&, const JoinFrame&) = default;
};
void WriteJoin(const JoinFrame& f, Writer& w);
// The version comes first in every version of the frame. A frame of another version than kProtocolVersion
// is laid out as that version says, so only its version is read: it parses whole, with every other member
// left empty, and the host refuses it by its version instead of dropping it as malformed.
bool ParseJoin(Reader& r, JoinFrame* out);

struct AcceptLink {
  DPNID id = 0;
  std::uint32_t ip = 0;
  std::uint16_t port = 0;
  friend bool operator==(const AcceptLink&, const AcceptLink&) = default;
};
struct AcceptFrame {
  DPNID you = 0, host = 0;
  DWORD flags = 0;
  GUID instance{}, app{};
  DWORD maxPlayers = 0, currentPlayers = 0;
  std::u16string name;
  std::vector<std::uint8_t> appReserved;
  DWORD hostInfoFlags = 0;
  std::u16string hostName;
  std::vector<std::uint8_t> hostData, reply;
  // Peer sessions only: the token the newcomer shows the other peers, and where they are.
  std::uint8_t token[16] = {};
  std::vector<AcceptLink> links;
  friend bool operator==(const AcceptFrame&, const AcceptFrame&) = default;
};
void WriteAccept(const AcceptFrame& f, bool peer, Writer& w);
// Also refuses ids that cannot be players (0, 0xFFFFFFFF), the joiner named as the host, and links to
// either of them.
bool ParseAccept(Reader& r, bool peer, AcceptFrame* out);

struct RejectFrame {
  HRESULT result = S_OK;
  std::vector<std::uint8_t> reply;
  friend bool operator==(const RejectFrame&, const RejectFrame&) = default;
};
void WriteReject(const RejectFrame& f, Writer& w);
bool ParseReject(Reader& r, RejectFrame* out);

struct PeerExpectFrame {
  DPNID id = 0;
  std::uint8_t token[16] = {};
  DWORD infoFlags = 0;
  std::u16string name;
  std::vector<std::uint8_t> data;
  friend bool operator==(const PeerExpectFrame&, const PeerExpectFrame&) = default;
};
void WritePeerExpect(const PeerExpectFrame& f, Writer& w);
bool ParsePeerExpect(Reader& r, PeerExpectFrame* out);

struct MeshHelloFrame {
  DPNID id = 0;
  std::uint8_t token[16] = {};
  friend bool operator==(const MeshHelloFrame&, const MeshHelloFrame&) = default;
};
void WriteMeshHello(const MeshHelloFrame& f, Writer& w);
bool ParseMeshHello(Reader& r, MeshHelloFrame* out);

struct MeshOkFrame {
  DPNID id = 0;
  DWORD infoFlags = 0;
  std::u16string name;
  std::vector<std::uint8_t> data;
  friend bool operator==(const MeshOkFrame&, const MeshOkFrame&) = default;
};
void WriteMeshOk(const MeshOkFrame& f, Writer& w);
bool ParseMeshOk(Reader& r, MeshOkFrame* out);

// A player id a frame may name.
inline bool ValidPlayerId(DPNID id) { return id != 0 && id != 0xFFFFFFFF; }

}  // namespace dp::wire
