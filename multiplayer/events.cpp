/*
 * Turns the session layer's notices into events on the ReceiveQueue. MessageHandler picks a branch
 * by message id, casts the payload and lets a helper chain named fields onto an EventBuilder and
 * queue it; received packets go to OnReceive instead. Contexts arrive as pointers, and
 * ContextNumber gives the number that goes into the event. A context must be read before it is
 * freed, and it is freed by the notice that ends its use: a refused or aborted connection, a
 * departed player, a finished send or a destroyed group. Some notices also update the session's
 * local and host player ids, which other modules read.
 */
#include "multiplayer/events.h"

#include "multiplayer/enumerate.h"
#include "multiplayer/queries.h"
#include "multiplayer/receive.h"
#include "multiplayer/session_frame.h"
#include "multiplayer/session_state.h"
#include "multiplayer/timer.h"
#include "platform/dplay/dplay.h"

namespace zrv {
namespace {

// Both hooks stay null until their setters are called, and each call tests for null first, so
// notices are handled with or without a transfer module.
TransferSendCompleteHook gTransferSendComplete = nullptr;
PlayerGoneHook gPlayerGone = nullptr;

// The 8-bit form of a UTF-16 text: the low byte of each unit.
std::string Narrow(const char16_t* w) {
  std::string s;
  if (!w) return s;
  // The loop stops at a full 16-bit zero, not at a zero low byte. A unit above 0x00FF loses its
  // high byte: 0x20AC becomes the single byte 0xAC.
  for (; *w; ++w) s += char(uint8_t(*w));
  return s;
}

// Gives the new connection its context cell, copies the address components into the event and
// decides on admission. The caller passes *result as S_OK; changing it to E_FAIL makes
// MessageHandler return the refusal to the layer. The event is queued in both cases, with Allowed
// telling them apart.
bool OnIndicateConnect(dp::MsgIndicateConnect* m, dp::HRESULT* result) {
  // The player's context cell is given whatever becomes of the event, so that its later
  // events are tied together.
  void* cell = NewPlayerContext();
  // If no cell could be made, the number is 0 and the layer gets a null context; that alone does
  // not refuse the connection.
  const int32_t number = cell ? ContextNumber(cell) : 0;
  m->pvPlayerContext = cell;
  std::string ip;
  EventBuilder b(kMsgIndicateConnect);
  if (const dp::Address* a = m->pAddressPlayer) {
    dp::DWORD count = 0;
    a->GetNumComponents(&count);
    // At most 64 components are read. The count starts at 0, so if none is reported the event
    // simply has no address fields.
    for (dp::DWORD i = 0; i < count && i < 64; ++i) {
      const std::string member = iSessionGetMemberName(int(i), const_cast<dp::Address*>(a));
      const std::string value = iSessionGetValue(int(i), const_cast<dp::Address*>(a));
      if (member.empty()) continue;  // a component without a usable name gives no field
      // The address is remembered for the ban check and still becomes a field like the other
      // components.
      if (member == "PlayerIP") ip = value;
      b.Text(member, value);
    }
  }
  b.Long("PlayerContext", number);
  // The ban check does not depend on the event.
  if (!ip.empty() && net::IsBannedAddress(ip)) *result = dp::E_FAIL;
  const bool allowed = *result == dp::S_OK;
  b.Text("Allowed", allowed ? "Y" : "N");
  // A refused connection gets no further notice: its cell is released now.
  if (!allowed && cell) {
    // The event already holds the number, so the cell can go before the event is queued. Clearing
    // the pointer keeps the layer from holding a freed cell.
    FreePlayerContext(number);
    m->pvPlayerContext = nullptr;
  }
  return b.Queue();
}

// An indicated connection broke off before its player was created, so no player-left notice will
// come to release the cell; it is released here, after its number has gone into the event.
bool OnConnectAborted(dp::MsgIndicatedConnectAborted* m) {
  const int32_t number = ContextNumber(m->pvPlayerContext);
  const bool queued = EventBuilder(kMsgConnectAborted).Long("PlayerContext", number).Queue();
  if (number > 0) FreePlayerContext(number);
  return queued;
}

bool OnConnectComplete(dp::MsgConnectComplete* m) {
  // A failed attempt leaves the stored ids as they were, but its event is still queued and carries
  // the result code in Error.
  if (m->hResultCode == dp::S_OK) {
    SetSessionLocalPlayerId(int32_t(m->dpnidLocal));
    // The host id comes from whichever object exists: a client asks for its server, a peer for its
    // host.
    if (dp::Client* c = SessionClient()) SetSessionHostPlayerId(int32_t(c->ServerPlayerId()));
    if (dp::Peer* p = SessionPeer()) SetSessionHostPlayerId(int32_t(p->HostPlayerId()));
  }
  const std::string ip = PlayerAddressIP(int32_t(m->dpnidLocal));
  return EventBuilder(kMsgConnectComplete)
      .Long("Error", m->hResultCode)
      .Long("LocalID", int32_t(m->dpnidLocal))
      .Text("LocalIP", ip)
      .Queue();
}

bool OnCreatePlayer(dp::MsgCreatePlayer* m) {
  const int32_t number = ContextNumber(m->pvPlayerContext);
  // Context -4 marks the player this side created as host: its id becomes both the local and the
  // host id, and the event is kMsgLocalPlayer instead of kMsgCreatePlayer.
  if (number == -4) {
    SetSessionLocalPlayerId(int32_t(m->dpnidPlayer));
    SetSessionHostPlayerId(int32_t(m->dpnidPlayer));
    return EventBuilder(kMsgLocalPlayer).Long("LocalID", int32_t(m->dpnidPlayer)).Queue();
  }
  if (number == -5) return false;
  const std::string ip = PlayerAddressIP(int32_t(m->dpnidPlayer));
  const bool queued = EventBuilder(kMsgCreatePlayer)
                          .Long("PlayerID", int32_t(m->dpnidPlayer))
                          .Long("PlayerContext", number)
                          .Text("PlayerIP", ip)
                          .Queue();
  // A player who joins while the host's timer is running is sent the timer start. This follows the
  // queued event, and is skipped if that event could not be queued.
  if (queued && SessionIsHost() && TimerRunning()) SendTimerStartTo(int32_t(m->dpnidPlayer));
  return queued;
}

bool OnDestroyPlayer(dp::MsgDestroyPlayer* m) {
  const int32_t number = ContextNumber(m->pvPlayerContext);
  // The counterpart of the -4 case in OnCreatePlayer: no event, no cell to free and no hook call.
  if (number == -4) return false;
  const bool queued = EventBuilder(kMsgDestroyPlayer)
                          .Long("PlayerID", int32_t(m->dpnidPlayer))
                          .Long("PlayerContext", number)
                          .Long("Reason", int32_t(m->dwReason))
                          .Queue();
  if (number > 0) FreePlayerContext(number);
  // Called even if the event could not be queued, so cleanup for this player does not depend on
  // room in the queue.
  if (gPlayerGone) gPlayerGone(int32_t(m->dpnidPlayer));
  return queued;
}

// Sorts completions by context number. -12 is ignored, -11 goes to the transfer hook, and other
// negative numbers are dropped. A context numbered 7 gives an event with MessageContext 7 and then
// frees cell 7; number 0 gives an event but has nothing to free.
bool OnSendComplete(dp::MsgSendComplete* m) {
  const int32_t number = ContextNumber(m->pvUserContext);
  if (number == -12) return false;
  if (number == -11) {
    // The hook gets the pointer itself, not the number, because -11 is the same for every transfer
    // record and cannot tell them apart.
    if (gTransferSendComplete) gTransferSendComplete(m->pvUserContext, m->hResultCode);
    return false;
  }
  if (number < 0) return false;
  const bool queued = EventBuilder(kMsgSendComplete)
                          .Long("MessageContext", number)
                          .Long("MessageHandle", int32_t(m->hAsyncOp))
                          .Long("Result", m->hResultCode)
                          .Long("SendTime", int32_t(m->dwSendTime))
                          .Queue();
  if (number > 0) FreeSendContext(number);
  return queued;
}

// Builds the events that consist of one id and one context. Ids are unsigned in the layer but
// signed in the event, so 0x80000001 reads as -2147483647; the bits are unchanged.
bool Pair(int32_t id, const char* idName, dp::DPNID v, const char* ctxName, const void* ctx) {
  return EventBuilder(id).Long(idName, int32_t(v)).Long(ctxName, ContextNumber(ctx)).Queue();
}

// Serves both joining and leaving a group; `id` alone tells the two events apart. The contexts are
// only read, since player and group both live on.
bool OnGroupMember(int32_t id, dp::MsgAddPlayerToGroup* m) {
  return EventBuilder(id)
      .Long("GroupID", int32_t(m->dpnidGroup))
      .Long("GroupContext", ContextNumber(m->pvGroupContext))
      .Long("PlayerID", int32_t(m->dpnidPlayer))
      .Long("PlayerContext", ContextNumber(m->pvPlayerContext))
      .Queue();
}

bool OnDestroyGroup(dp::MsgDestroyGroup* m) {
  const int32_t number = ContextNumber(m->pvGroupContext);
  const bool queued = EventBuilder(kMsgDestroyGroup)
                          .Long("GroupID", int32_t(m->dpnidGroup))
                          .Long("GroupContext", number)
                          .Long("Reason", int32_t(m->dwReason))
                          .Queue();
  // The group's context ends here; the create, info and membership events only read it.
  if (number > 0) FreeGroupContext(number);
  return queued;
}

bool OnEnumHostsResponse(dp::MsgEnumHostsResponse* m) {
  std::string hostIp;
  if (m->pAddressSender) hostIp = nSessionGet("hostname", const_cast<dp::Address*>(m->pAddressSender));
  const dp::ApplicationDesc* d = m->pApplicationDescription;
  EventBuilder b(kMsgEnumHostsResponse);
  // A missing description still gives an event, with an empty name and zero counts. The fields and
  // their order stay the same, so reading by index works either way.
  b.Text("HostIP", hostIp).Text("HostName", d ? Narrow(d->pwszSessionName) : std::string());
  b.Long("MaxPlayers", d ? int32_t(d->dwMaxPlayers) : 0);
  b.Long("CurrentPlayers", d ? int32_t(d->dwCurrentPlayers) : 0);
  b.Long("TripLatency", int32_t(m->dwRoundTripLatencyMS));
  return b.Queue();
}

}  // namespace

void SetTransferSendCompleteHook(TransferSendCompleteHook hook) { gTransferSendComplete = hook; }
void SetPlayerGoneHook(PlayerGoneHook hook) { gPlayerGone = hook; }

int32_t MessageHandler(void*, uint32_t id, void* msg) {
  dp::HRESULT result = dp::S_OK;
  // A notice without a payload is answered with S_OK before the lock is touched.
  if (!msg) return result;
  // A received packet takes the lock itself, only while it queues (see OnReceive); every other notice is
  // handled under it.
  std::unique_lock lock(net::ReceiveQueueLock(), std::defer_lock);
  if (id != dp::DPN_MSGID_RECEIVE) lock.lock();
  switch (id) {
    case dp::DPN_MSGID_RECEIVE: {
      auto* m = static_cast<dp::MsgReceive*>(msg);
      ReceivedPacket p;
      p.sender = int32_t(m->dpnidSender);
      p.senderContext = ContextNumber(m->pvPlayerContext);
      p.flags = m->dwReceiveFlags;
      // The packet only borrows the layer's buffer, which returns to the layer when this handler
      // returns, so OnReceive has to copy whatever must last longer.
      p.data = m->pReceiveData;
      p.size = m->dwReceiveDataSize;
      // A guaranteed message without room yet is handed back to the session layer, which offers it again.
      bool held = false;
      OnReceive(p, &held);
      if (held) result = dp::DPNERR_NOTREADY;
      break;
    }
    case dp::DPN_MSGID_INDICATE_CONNECT:
      OnIndicateConnect(static_cast<dp::MsgIndicateConnect*>(msg), &result);
      break;
    case dp::DPN_MSGID_INDICATED_CONNECT_ABORTED:
      OnConnectAborted(static_cast<dp::MsgIndicatedConnectAborted*>(msg));
      break;
    case dp::DPN_MSGID_CONNECT_COMPLETE:
      OnConnectComplete(static_cast<dp::MsgConnectComplete*>(msg));
      break;
    case dp::DPN_MSGID_CREATE_PLAYER:
      OnCreatePlayer(static_cast<dp::MsgCreatePlayer*>(msg));
      break;
    case dp::DPN_MSGID_DESTROY_PLAYER:
      OnDestroyPlayer(static_cast<dp::MsgDestroyPlayer*>(msg));
      break;
    case dp::DPN_MSGID_SEND_COMPLETE:
      OnSendComplete(static_cast<dp::MsgSendComplete*>(msg));
      break;
    case dp::DPN_MSGID_SERVER_INFO: {
      auto* m = static_cast<dp::MsgServerInfo*>(msg);
      Pair(kMsgServerInfo, "ServerID", m->dpnidServer, "ServerContext", m->pvPlayerContext);
      break;
    }
    case dp::DPN_MSGID_PEER_INFO: {
      auto* m = static_cast<dp::MsgPeerInfo*>(msg);
      Pair(kMsgPlayerInfo, "PlayerID", m->dpnidPeer, "PlayerContext", m->pvPlayerContext);
      break;
    }
    // Client and peer info both become kMsgPlayerInfo, so a reader handles one event whatever the
    // session type.
    case dp::DPN_MSGID_CLIENT_INFO: {
      auto* m = static_cast<dp::MsgClientInfo*>(msg);
      Pair(kMsgPlayerInfo, "PlayerID", m->dpnidClient, "PlayerContext", m->pvPlayerContext);
      break;
    }
    case dp::DPN_MSGID_CREATE_GROUP: {
      auto* m = static_cast<dp::MsgCreateGroup*>(msg);
      Pair(kMsgCreateGroup, "GroupID", m->dpnidGroup, "GroupContext", m->pvGroupContext);
      break;
    }
    case dp::DPN_MSGID_ADD_PLAYER_TO_GROUP:
      OnGroupMember(kMsgAddPlayerToGroup, static_cast<dp::MsgAddPlayerToGroup*>(msg));
      break;
    case dp::DPN_MSGID_REMOVE_PLAYER_FROM_GROUP:
      OnGroupMember(kMsgRemovePlayerFromGroup, static_cast<dp::MsgRemovePlayerFromGroup*>(msg));
      break;
    case dp::DPN_MSGID_DESTROY_GROUP:
      OnDestroyGroup(static_cast<dp::MsgDestroyGroup*>(msg));
      break;
    case dp::DPN_MSGID_GROUP_INFO: {
      auto* m = static_cast<dp::MsgGroupInfo*>(msg);
      Pair(kMsgGroupInfo, "GroupID", m->dpnidGroup, "GroupContext", m->pvGroupContext);
      break;
    }
    case dp::DPN_MSGID_HOST_MIGRATE: {
      auto* m = static_cast<dp::MsgHostMigrate*>(msg);
      // Stored before the event is queued, so whoever takes the event already finds the new host
      // id in place.
      SetSessionHostPlayerId(int32_t(m->dpnidNewHost));
      Pair(kMsgHostMigrate, "NewHostID", m->dpnidNewHost, "HostContext", m->pvPlayerContext);
      break;
    }
    case dp::DPN_MSGID_TERMINATE_SESSION: {
      auto* m = static_cast<dp::MsgTerminateSession*>(msg);
      EventBuilder(kMsgTerminateSession).Long("Reason", m->hResultCode).Queue();
      if (gPlayerGone) gPlayerGone(0);  // every other player is gone with the session
      break;
    }
    case dp::DPN_MSGID_ENUM_HOSTS_RESPONSE:
      OnEnumHostsResponse(static_cast<dp::MsgEnumHostsResponse*>(msg));
      break;
    // Other notices give no event and are answered with S_OK.
    default:
      break;
  }
  return result;
}

}  // namespace zrv
