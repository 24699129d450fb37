// Server, Client and Peer: thin objects over the shared session implementation. SessionObject forwards
// every call; each object only adds the calls it names after its role.
#include "platform/dplay/core.h"

namespace dp {

// Takes sole ownership of the core. The calls below use it without a null test, so it must be a
// real one; the three constructors further down each make their own.
SessionObject::SessionObject(std::unique_ptr<SessionCore> core) : core_(std::move(core)) {}
// Destroying the core needs its full type, which core.h supplies here; that is the reason to keep
// this definition out of a place where SessionCore is only declared.
SessionObject::~SessionObject() = default;

// The handler and its context go to the core and no copy stays in this object. The same holds for
// the calls that follow: arguments and results pass through unchanged, so checks and error codes
// are the core's affair.
HRESULT SessionObject::Initialize(void* pvUserContext, MessageHandler handler, DWORD dwFlags) {
  return core_->Initialize(pvUserContext, handler, dwFlags);
}
HRESULT SessionObject::EnumServiceProviders(const GUID* sp, const GUID* app, ServiceProviderInfo* buf,
                                            DWORD* size, DWORD* count, DWORD dwFlags) {
  return core_->EnumServiceProviders(sp, app, buf, size, count, dwFlags);
}
HRESULT SessionObject::CancelAsyncOperation(DPNHANDLE h, DWORD dwFlags) {
  return core_->CancelAsyncOperation(h, dwFlags);
}
HRESULT SessionObject::GetApplicationDesc(ApplicationDesc* buf, DWORD* size, DWORD dwFlags) {
  return core_->GetApplicationDesc(buf, size, dwFlags);
}
// Closing leaves core_ in place. It is freed only with this object, so a call made after Close
// still reaches a live core, which decides the answer.
HRESULT SessionObject::Close(DWORD dwFlags) { return core_->Close(dwFlags); }
// The one call that does not reach the core: handle and flags are ignored and success is returned,
// whatever was passed in.
HRESULT SessionObject::ReturnBuffer(DPNHANDLE, DWORD) { return S_OK; }
HRESULT SessionObject::GetCaps(CapsEx* caps, DWORD dwFlags) { return core_->GetCaps(caps, dwFlags); }
HRESULT SessionObject::SetCaps(const CapsEx* caps, DWORD dwFlags) { return core_->SetCaps(caps, dwFlags); }
HRESULT SessionObject::SetSPCaps(const GUID* sp, const SPCaps* caps, DWORD dwFlags) {
  return core_->SetSPCaps(sp, caps, dwFlags);
}
HRESULT SessionObject::GetSPCaps(const GUID* sp, SPCaps* caps, DWORD dwFlags) {
  return core_->GetSPCaps(sp, caps, dwFlags);
}
bool SessionObject::DoWork() { return core_->DoWork(); }

// No role is checked at this level. The core was given its role when it was made, so a call that
// does not suit the role has to be turned down there.
HRESULT SessionObject::Host(const ApplicationDesc* desc, Address* const* devices, DWORD numDevices,
                            const void* security, const void* credentials, void* playerContext,
                            DWORD dwFlags) {
  return core_->Host(desc, devices, numDevices, security, credentials, playerContext, dwFlags);
}
HRESULT SessionObject::SetApplicationDesc(const ApplicationDesc* desc, DWORD dwFlags) {
  return core_->SetApplicationDesc(desc, dwFlags);
}
HRESULT SessionObject::GetLocalHostAddresses(std::vector<Address>* out, DWORD dwFlags) {
  return core_->GetLocalHostAddresses(out, dwFlags);
}
// The common way out for data. Client::Send comes through here with target 0, while Server and
// Peer add no send call of their own, so the target is the caller's to name.
HRESULT SessionObject::SendTo(DPNID target, const BufferDesc* bufs, DWORD count, DWORD timeoutMs, void* ctx,
                              DPNHANDLE* h, DWORD dwFlags) {
  return core_->SendTo(target, bufs, count, timeoutMs, ctx, h, dwFlags);
}
HRESULT SessionObject::GetSendQueueInfo(DPNID player, DWORD* numMsgs, DWORD* numBytes, DWORD dwFlags) {
  return core_->GetSendQueueInfo(player, numMsgs, numBytes, dwFlags);
}
// The group calls from here to EnumGroupMembers hold no group state in this object; group ids,
// contexts and handles mean what the core makes of them.
HRESULT SessionObject::CreateGroup(const GroupInfo* info, void* groupCtx, void* asyncCtx, DPNHANDLE* h,
                                   DWORD dwFlags) {
  return core_->CreateGroup(info, groupCtx, asyncCtx, h, dwFlags);
}
HRESULT SessionObject::DestroyGroup(DPNID group, void* asyncCtx, DPNHANDLE* h, DWORD dwFlags) {
  return core_->DestroyGroup(group, asyncCtx, h, dwFlags);
}
HRESULT SessionObject::AddPlayerToGroup(DPNID group, DPNID player, void* asyncCtx, DPNHANDLE* h,
                                        DWORD dwFlags) {
  return core_->AddPlayerToGroup(group, player, asyncCtx, h, dwFlags);
}
HRESULT SessionObject::RemovePlayerFromGroup(DPNID group, DPNID player, void* asyncCtx, DPNHANDLE* h,
                                             DWORD dwFlags) {
  return core_->RemovePlayerFromGroup(group, player, asyncCtx, h, dwFlags);
}
HRESULT SessionObject::SetGroupInfo(DPNID group, const GroupInfo* info, void* asyncCtx, DPNHANDLE* h,
                                    DWORD dwFlags) {
  return core_->SetGroupInfo(group, info, asyncCtx, h, dwFlags);
}
HRESULT SessionObject::GetGroupInfo(DPNID group, GroupInfo* buf, DWORD* size, DWORD dwFlags) {
  return core_->GetGroupInfo(group, buf, size, dwFlags);
}
HRESULT SessionObject::EnumPlayersAndGroups(DPNID* buf, DWORD* count, DWORD dwFlags) {
  return core_->EnumPlayersAndGroups(buf, count, dwFlags);
}
HRESULT SessionObject::EnumGroupMembers(DPNID group, DPNID* buf, DWORD* count, DWORD dwFlags) {
  return core_->EnumGroupMembers(group, buf, count, dwFlags);
}
HRESULT SessionObject::GetPlayerContext(DPNID player, void** ctx, DWORD dwFlags) {
  return core_->GetPlayerContext(player, ctx, dwFlags);
}
HRESULT SessionObject::GetGroupContext(DPNID group, void** ctx, DWORD dwFlags) {
  return core_->GetGroupContext(group, ctx, dwFlags);
}
HRESULT SessionObject::GetConnectionInfo(DPNID player, ConnectionInfo* info, DWORD dwFlags) {
  return core_->GetConnectionInfo(player, info, dwFlags);
}
// Takes a player context that Client::Connect does not offer; a client's call arrives here with
// null in that place.
HRESULT SessionObject::Connect(const ApplicationDesc* desc, const Address* host, const Address* device,
                               const void* security, const void* credentials, const void* userConnectData,
                               DWORD userConnectDataSize, void* playerContext, void* asyncCtx, DPNHANDLE* h,
                               DWORD dwFlags) {
  return core_->Connect(desc, host, device, security, credentials, userConnectData, userConnectDataSize,
                        playerContext, asyncCtx, h, dwFlags);
}
HRESULT SessionObject::EnumHosts(const ApplicationDesc* desc, const Address* host, const Address* device,
                                 const void* userData, DWORD userDataSize, DWORD enumCount,
                                 DWORD retryIntervalMs, DWORD timeoutMs, void* userCtx, DPNHANDLE* h,
                                 DWORD dwFlags) {
  return core_->EnumHosts(desc, host, device, userData, userDataSize, enumCount, retryIntervalMs, timeoutMs,
                          userCtx, h, dwFlags);
}
HRESULT SessionObject::TerminateSession(const void* data, DWORD size, DWORD dwFlags) {
  return core_->TerminateSession(data, size, dwFlags);
}
// SetServerInfo, SetClientInfo and SetPeerInfo all end here. No player id is passed, since the
// information is that of the local player.
HRESULT SessionObject::SetLocalInfo(const PlayerInfo* info, void* asyncCtx, DPNHANDLE* h, DWORD dwFlags) {
  return core_->SetLocalInfo(info, asyncCtx, h, dwFlags);
}
// Shared by the info getters of all three roles. Server and Peer pass the id they were given,
// Client passes 0 for its server.
HRESULT SessionObject::GetPlayerInfo(DPNID player, PlayerInfo* buf, DWORD* size, DWORD dwFlags) {
  return core_->GetPlayerInfo(player, buf, size, dwFlags);
}
// The address comes back through a unique_ptr, so the caller owns whatever is put there and has
// nothing to release by hand.
HRESULT SessionObject::GetPlayerAddress(DPNID player, std::unique_ptr<Address>* out, DWORD dwFlags) {
  return core_->GetPlayerAddress(player, out, dwFlags);
}
// Reached from Server::DestroyClient and Peer::DestroyPeer; Client adds no counterpart under its
// own name.
HRESULT SessionObject::DestroyPlayer(DPNID player, const void* data, DWORD size, DWORD dwFlags) {
  return core_->DestroyPlayer(player, data, size, dwFlags);
}
std::uint16_t SessionObject::BoundPort() const { return core_->BoundPort(); }
DPNID SessionObject::LocalPlayerId() const { return core_->LocalPlayerId(); }
DPNID SessionObject::HostPlayerId() const { return core_->HostPlayerId(); }

// The role is chosen here, before any call can be made, and nothing in this class changes it
// later. Server, Client and Peer differ in this argument and in the names they add, not in how a
// call travels.
Server::Server() : SessionObject(std::make_unique<SessionCore>(Role::Server)) {}
Server::~Server() = default;
HRESULT Server::SetServerInfo(const PlayerInfo* info, void* asyncCtx, DPNHANDLE* h, DWORD dwFlags) {
  return SetLocalInfo(info, asyncCtx, h, dwFlags);
}
// The id goes on as given, with no test that it belongs to a client; an unknown one is left to the
// core to answer.
HRESULT Server::GetClientInfo(DPNID player, PlayerInfo* buf, DWORD* size, DWORD dwFlags) {
  return GetPlayerInfo(player, buf, size, dwFlags);
}
HRESULT Server::GetClientAddress(DPNID player, std::unique_ptr<Address>* out, DWORD dwFlags) {
  return GetPlayerAddress(player, out, dwFlags);
}
HRESULT Server::DestroyClient(DPNID player, const void* data, DWORD size, DWORD dwFlags) {
  return DestroyPlayer(player, data, size, dwFlags);
}

// A client's calls address its server: player 0 stands for it.
Client::Client() : SessionObject(std::make_unique<SessionCore>(Role::Client)) {}
Client::~Client() = default;
// Ten parameters against the base's eleven: the player context is missing and null fills its
// place. The base must be named in the call, because this Connect hides the inherited one and
// would not accept the extra argument.
HRESULT Client::Connect(const ApplicationDesc* desc, const Address* host, const Address* device,
                        const void* security, const void* credentials, const void* userConnectData,
                        DWORD userConnectDataSize, void* asyncCtx, DPNHANDLE* h, DWORD dwFlags) {
  return SessionObject::Connect(desc, host, device, security, credentials, userConnectData,
                                userConnectDataSize, nullptr, asyncCtx, h, dwFlags);
}
// SendTo has a name of its own, so it needs no qualifier, unlike the calls here that share their
// name with the base's.
HRESULT Client::Send(const BufferDesc* bufs, DWORD count, DWORD timeoutMs, void* ctx, DPNHANDLE* h,
                     DWORD dwFlags) {
  return SendTo(0, bufs, count, timeoutMs, ctx, h, dwFlags);
}
// Hides the base call of the same name, which takes a player first; naming the base reaches that
// one, with 0 put in front.
HRESULT Client::GetSendQueueInfo(DWORD* numMsgs, DWORD* numBytes, DWORD dwFlags) {
  return SessionObject::GetSendQueueInfo(0, numMsgs, numBytes, dwFlags);
}
HRESULT Client::SetClientInfo(const PlayerInfo* info, void* asyncCtx, DPNHANDLE* h, DWORD dwFlags) {
  return SetLocalInfo(info, asyncCtx, h, dwFlags);
}
// There is no player parameter, so a client cannot ask for another player's information through
// this call.
HRESULT Client::GetServerInfo(PlayerInfo* buf, DWORD* size, DWORD dwFlags) {
  return GetPlayerInfo(0, buf, size, dwFlags);
}
HRESULT Client::GetServerAddress(std::unique_ptr<Address>* out, DWORD dwFlags) {
  return GetPlayerAddress(0, out, dwFlags);
}
// Qualified for the same reason as GetSendQueueInfo: the shorter version declared by Client hides
// the one that takes a player.
HRESULT Client::GetConnectionInfo(ConnectionInfo* info, DWORD dwFlags) {
  return SessionObject::GetConnectionInfo(0, info, dwFlags);
}
DPNID Client::ServerPlayerId() const { return HostPlayerId(); }

// This role is the one the mesh works for: PeerMesh ignores hellos, newcomer notices and removals
// when the core's role is anything else.
Peer::Peer() : SessionObject(std::make_unique<SessionCore>(Role::Peer)) {}
Peer::~Peer() = default;
HRESULT Peer::SetPeerInfo(const PlayerInfo* info, void* asyncCtx, DPNHANDLE* h, DWORD dwFlags) {
  return SetLocalInfo(info, asyncCtx, h, dwFlags);
}
// A peer has many others to ask about, so the id stays a parameter here, where Client puts in a
// fixed 0.
HRESULT Peer::GetPeerInfo(DPNID player, PlayerInfo* buf, DWORD* size, DWORD dwFlags) {
  return GetPlayerInfo(player, buf, size, dwFlags);
}
HRESULT Peer::GetPeerAddress(DPNID player, std::unique_ptr<Address>* out, DWORD dwFlags) {
  return GetPlayerAddress(player, out, dwFlags);
}
// Passes the caller's data and its size on together, unread; the pair has to agree before it gets
// here.
HRESULT Peer::DestroyPeer(DPNID player, const void* data, DWORD size, DWORD dwFlags) {
  return DestroyPlayer(player, data, size, dwFlags);
}

}  // namespace dp
