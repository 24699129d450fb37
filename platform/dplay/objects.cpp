// Server, Client and Peer: thin objects over the shared session implementation.
#include "platform/dplay/core.h"

namespace dp {

Server::Server() : core_(std::make_unique<SessionCore>(Role::Server)) {}
Server::~Server() = default;
HRESULT Server::Initialize(void* pvUserContext, MessageHandler handler, DWORD dwFlags) { return core_->Initialize(pvUserContext, handler, dwFlags); }
HRESULT Server::EnumServiceProviders(const GUID* sp, const GUID* app, ServiceProviderInfo* buf, DWORD* size, DWORD* count, DWORD dwFlags) { return core_->EnumServiceProviders(sp, app, buf, size, count, dwFlags); }
HRESULT Server::CancelAsyncOperation(DPNHANDLE h, DWORD dwFlags) { return core_->CancelAsyncOperation(h, dwFlags); }
HRESULT Server::GetApplicationDesc(ApplicationDesc* buf, DWORD* size, DWORD dwFlags) { return core_->GetApplicationDesc(buf, size, dwFlags); }
HRESULT Server::Close(DWORD dwFlags) { return core_->Close(dwFlags); }
HRESULT Server::GetCaps(CapsEx* caps, DWORD dwFlags) { return core_->GetCaps(caps, dwFlags); }
HRESULT Server::SetCaps(const CapsEx* caps, DWORD dwFlags) { return core_->SetCaps(caps, dwFlags); }
HRESULT Server::SetSPCaps(const GUID* sp, const SPCaps* caps, DWORD dwFlags) { return core_->SetSPCaps(sp, caps, dwFlags); }
HRESULT Server::GetSPCaps(const GUID* sp, SPCaps* caps, DWORD dwFlags) { return core_->GetSPCaps(sp, caps, dwFlags); }
HRESULT Server::ReturnBuffer(DPNHANDLE, DWORD) { return S_OK; }
HRESULT Server::SetApplicationDesc(const ApplicationDesc* desc, DWORD dwFlags) { return core_->SetApplicationDesc(desc, dwFlags); }
HRESULT Server::GetLocalHostAddresses(std::vector<Address>* out, DWORD dwFlags) { return core_->GetLocalHostAddresses(out, dwFlags); }
HRESULT Server::Host(const ApplicationDesc* desc, Address* const* devices, DWORD numDevices, const void* security, const void* credentials, void* playerContext, DWORD dwFlags) { return core_->Host(desc, devices, numDevices, security, credentials, playerContext, dwFlags); }
HRESULT Server::SendTo(DPNID target, const BufferDesc* bufs, DWORD count, DWORD timeoutMs, void* ctx, DPNHANDLE* h, DWORD dwFlags) { return core_->SendTo(target, bufs, count, timeoutMs, ctx, h, dwFlags); }
HRESULT Server::GetSendQueueInfo(DPNID player, DWORD* numMsgs, DWORD* numBytes, DWORD dwFlags) { return core_->GetSendQueueInfo(player, numMsgs, numBytes, dwFlags); }
HRESULT Server::CreateGroup(const GroupInfo* info, void* groupCtx, void* asyncCtx, DPNHANDLE* h, DWORD dwFlags) { return core_->CreateGroup(info, groupCtx, asyncCtx, h, dwFlags); }
HRESULT Server::DestroyGroup(DPNID group, void* asyncCtx, DPNHANDLE* h, DWORD dwFlags) { return core_->DestroyGroup(group, asyncCtx, h, dwFlags); }
HRESULT Server::AddPlayerToGroup(DPNID group, DPNID player, void* asyncCtx, DPNHANDLE* h, DWORD dwFlags) { return core_->AddPlayerToGroup(group, player, asyncCtx, h, dwFlags); }
HRESULT Server::RemovePlayerFromGroup(DPNID group, DPNID player, void* asyncCtx, DPNHANDLE* h, DWORD dwFlags) { return core_->RemovePlayerFromGroup(group, player, asyncCtx, h, dwFlags); }
HRESULT Server::SetGroupInfo(DPNID group, const GroupInfo* info, void* asyncCtx, DPNHANDLE* h, DWORD dwFlags) { return core_->SetGroupInfo(group, info, asyncCtx, h, dwFlags); }
HRESULT Server::GetGroupInfo(DPNID group, GroupInfo* buf, DWORD* size, DWORD dwFlags) { return core_->GetGroupInfo(group, buf, size, dwFlags); }
HRESULT Server::EnumPlayersAndGroups(DPNID* buf, DWORD* count, DWORD dwFlags) { return core_->EnumPlayersAndGroups(buf, count, dwFlags); }
HRESULT Server::EnumGroupMembers(DPNID group, DPNID* buf, DWORD* count, DWORD dwFlags) { return core_->EnumGroupMembers(group, buf, count, dwFlags); }
HRESULT Server::GetPlayerContext(DPNID player, void** ctx, DWORD dwFlags) { return core_->GetPlayerContext(player, ctx, dwFlags); }
HRESULT Server::GetGroupContext(DPNID group, void** ctx, DWORD dwFlags) { return core_->GetGroupContext(group, ctx, dwFlags); }
HRESULT Server::GetConnectionInfo(DPNID player, ConnectionInfo* info, DWORD dwFlags) { return core_->GetConnectionInfo(player, info, dwFlags); }
std::uint16_t Server::BoundPort() const { return core_->BoundPort(); }
bool Server::DoWork() { return core_->DoWork(); }

Client::Client() : core_(std::make_unique<SessionCore>(Role::Client)) {}
Client::~Client() = default;
HRESULT Client::Initialize(void* pvUserContext, MessageHandler handler, DWORD dwFlags) { return core_->Initialize(pvUserContext, handler, dwFlags); }
HRESULT Client::EnumServiceProviders(const GUID* sp, const GUID* app, ServiceProviderInfo* buf, DWORD* size, DWORD* count, DWORD dwFlags) { return core_->EnumServiceProviders(sp, app, buf, size, count, dwFlags); }
HRESULT Client::CancelAsyncOperation(DPNHANDLE h, DWORD dwFlags) { return core_->CancelAsyncOperation(h, dwFlags); }
HRESULT Client::GetApplicationDesc(ApplicationDesc* buf, DWORD* size, DWORD dwFlags) { return core_->GetApplicationDesc(buf, size, dwFlags); }
HRESULT Client::Close(DWORD dwFlags) { return core_->Close(dwFlags); }
HRESULT Client::GetCaps(CapsEx* caps, DWORD dwFlags) { return core_->GetCaps(caps, dwFlags); }
HRESULT Client::SetCaps(const CapsEx* caps, DWORD dwFlags) { return core_->SetCaps(caps, dwFlags); }
HRESULT Client::SetSPCaps(const GUID* sp, const SPCaps* caps, DWORD dwFlags) { return core_->SetSPCaps(sp, caps, dwFlags); }
HRESULT Client::GetSPCaps(const GUID* sp, SPCaps* caps, DWORD dwFlags) { return core_->GetSPCaps(sp, caps, dwFlags); }
HRESULT Client::ReturnBuffer(DPNHANDLE, DWORD) { return S_OK; }
HRESULT Client::EnumHosts(const ApplicationDesc* desc, const Address* host, const Address* device, const void* userData, DWORD userDataSize, DWORD enumCount, DWORD retryIntervalMs, DWORD timeoutMs, void* userCtx, DPNHANDLE* h, DWORD dwFlags) { return core_->EnumHosts(desc, host, device, userData, userDataSize, enumCount, retryIntervalMs, timeoutMs, userCtx, h, dwFlags); }

Peer::Peer() : core_(std::make_unique<SessionCore>(Role::Peer)) {}
Peer::~Peer() = default;
HRESULT Peer::Initialize(void* pvUserContext, MessageHandler handler, DWORD dwFlags) { return core_->Initialize(pvUserContext, handler, dwFlags); }
HRESULT Peer::EnumServiceProviders(const GUID* sp, const GUID* app, ServiceProviderInfo* buf, DWORD* size, DWORD* count, DWORD dwFlags) { return core_->EnumServiceProviders(sp, app, buf, size, count, dwFlags); }
HRESULT Peer::CancelAsyncOperation(DPNHANDLE h, DWORD dwFlags) { return core_->CancelAsyncOperation(h, dwFlags); }
HRESULT Peer::GetApplicationDesc(ApplicationDesc* buf, DWORD* size, DWORD dwFlags) { return core_->GetApplicationDesc(buf, size, dwFlags); }
HRESULT Peer::Close(DWORD dwFlags) { return core_->Close(dwFlags); }
HRESULT Peer::GetCaps(CapsEx* caps, DWORD dwFlags) { return core_->GetCaps(caps, dwFlags); }
HRESULT Peer::SetCaps(const CapsEx* caps, DWORD dwFlags) { return core_->SetCaps(caps, dwFlags); }
HRESULT Peer::SetSPCaps(const GUID* sp, const SPCaps* caps, DWORD dwFlags) { return core_->SetSPCaps(sp, caps, dwFlags); }
HRESULT Peer::GetSPCaps(const GUID* sp, SPCaps* caps, DWORD dwFlags) { return core_->GetSPCaps(sp, caps, dwFlags); }
HRESULT Peer::ReturnBuffer(DPNHANDLE, DWORD) { return S_OK; }
HRESULT Peer::SetApplicationDesc(const ApplicationDesc* desc, DWORD dwFlags) { return core_->SetApplicationDesc(desc, dwFlags); }
HRESULT Peer::GetLocalHostAddresses(std::vector<Address>* out, DWORD dwFlags) { return core_->GetLocalHostAddresses(out, dwFlags); }
HRESULT Peer::Host(const ApplicationDesc* desc, Address* const* devices, DWORD numDevices, const void* security, const void* credentials, void* playerContext, DWORD dwFlags) { return core_->Host(desc, devices, numDevices, security, credentials, playerContext, dwFlags); }
HRESULT Peer::SendTo(DPNID target, const BufferDesc* bufs, DWORD count, DWORD timeoutMs, void* ctx, DPNHANDLE* h, DWORD dwFlags) { return core_->SendTo(target, bufs, count, timeoutMs, ctx, h, dwFlags); }
HRESULT Peer::GetSendQueueInfo(DPNID player, DWORD* numMsgs, DWORD* numBytes, DWORD dwFlags) { return core_->GetSendQueueInfo(player, numMsgs, numBytes, dwFlags); }
HRESULT Peer::CreateGroup(const GroupInfo* info, void* groupCtx, void* asyncCtx, DPNHANDLE* h, DWORD dwFlags) { return core_->CreateGroup(info, groupCtx, asyncCtx, h, dwFlags); }
HRESULT Peer::DestroyGroup(DPNID group, void* asyncCtx, DPNHANDLE* h, DWORD dwFlags) { return core_->DestroyGroup(group, asyncCtx, h, dwFlags); }
HRESULT Peer::AddPlayerToGroup(DPNID group, DPNID player, void* asyncCtx, DPNHANDLE* h, DWORD dwFlags) { return core_->AddPlayerToGroup(group, player, asyncCtx, h, dwFlags); }
HRESULT Peer::RemovePlayerFromGroup(DPNID group, DPNID player, void* asyncCtx, DPNHANDLE* h, DWORD dwFlags) { return core_->RemovePlayerFromGroup(group, player, asyncCtx, h, dwFlags); }
HRESULT Peer::SetGroupInfo(DPNID group, const GroupInfo* info, void* asyncCtx, DPNHANDLE* h, DWORD dwFlags) { return core_->SetGroupInfo(group, info, asyncCtx, h, dwFlags); }
HRESULT Peer::GetGroupInfo(DPNID group, GroupInfo* buf, DWORD* size, DWORD dwFlags) { return core_->GetGroupInfo(group, buf, size, dwFlags); }
HRESULT Peer::EnumPlayersAndGroups(DPNID* buf, DWORD* count, DWORD dwFlags) { return core_->EnumPlayersAndGroups(buf, count, dwFlags); }
HRESULT Peer::EnumGroupMembers(DPNID group, DPNID* buf, DWORD* count, DWORD dwFlags) { return core_->EnumGroupMembers(group, buf, count, dwFlags); }
HRESULT Peer::GetPlayerContext(DPNID player, void** ctx, DWORD dwFlags) { return core_->GetPlayerContext(player, ctx, dwFlags); }
HRESULT Peer::GetGroupContext(DPNID group, void** ctx, DWORD dwFlags) { return core_->GetGroupContext(group, ctx, dwFlags); }
HRESULT Peer::GetConnectionInfo(DPNID player, ConnectionInfo* info, DWORD dwFlags) { return core_->GetConnectionInfo(player, info, dwFlags); }
std::uint16_t Peer::BoundPort() const { return core_->BoundPort(); }
HRESULT Peer::EnumHosts(const ApplicationDesc* desc, const Address* host, const Address* device, const void* userData, DWORD userDataSize, DWORD enumCount, DWORD retryIntervalMs, DWORD timeoutMs, void* userCtx, DPNHANDLE* h, DWORD dwFlags) { return core_->EnumHosts(desc, host, device, userData, userDataSize, enumCount, retryIntervalMs, timeoutMs, userCtx, h, dwFlags); }

HRESULT Server::SetServerInfo(const PlayerInfo* info, void* asyncCtx, DPNHANDLE* h, DWORD dwFlags) { return core_->SetLocalInfo(info, asyncCtx, h, dwFlags); }
HRESULT Server::GetClientInfo(DPNID player, PlayerInfo* buf, DWORD* size, DWORD dwFlags) { return core_->GetPlayerInfo(player, buf, size, dwFlags); }
HRESULT Server::GetClientAddress(DPNID player, std::unique_ptr<Address>* out, DWORD dwFlags) { return core_->GetPlayerAddress(player, out, dwFlags); }
HRESULT Server::DestroyClient(DPNID player, const void* data, DWORD size, DWORD dwFlags) { return core_->DestroyPlayer(player, data, size, dwFlags); }

HRESULT Client::Connect(const ApplicationDesc* desc, const Address* host, const Address* device, const void* security, const void* credentials, const void* userConnectData, DWORD userConnectDataSize, void* asyncCtx, DPNHANDLE* h, DWORD dwFlags) { return core_->Connect(desc, host, device, security, credentials, userConnectData, userConnectDataSize, nullptr, asyncCtx, h, dwFlags); }
HRESULT Client::Send(const BufferDesc* bufs, DWORD count, DWORD timeoutMs, void* ctx, DPNHANDLE* h, DWORD dwFlags) { return core_->SendTo(0, bufs, count, timeoutMs, ctx, h, dwFlags); }
HRESULT Client::GetSendQueueInfo(DWORD* numMsgs, DWORD* numBytes, DWORD dwFlags) { return core_->GetSendQueueInfo(0, numMsgs, numBytes, dwFlags); }
HRESULT Client::SetClientInfo(const PlayerInfo* info, void* asyncCtx, DPNHANDLE* h, DWORD dwFlags) { return core_->SetLocalInfo(info, asyncCtx, h, dwFlags); }
HRESULT Client::GetServerInfo(PlayerInfo* buf, DWORD* size, DWORD dwFlags) { return core_->GetPlayerInfo(0, buf, size, dwFlags); }
HRESULT Client::GetServerAddress(std::unique_ptr<Address>* out, DWORD dwFlags) { return core_->GetPlayerAddress(0, out, dwFlags); }
HRESULT Client::GetConnectionInfo(ConnectionInfo* info, DWORD dwFlags) { return core_->GetConnectionInfo(0, info, dwFlags); }
DPNID Client::LocalPlayerId() const { return core_->LocalPlayerId(); }
DPNID Client::ServerPlayerId() const { return core_->HostPlayerId(); }
bool Client::DoWork() { return core_->DoWork(); }

HRESULT Peer::Connect(const ApplicationDesc* desc, const Address* host, const Address* device, const void* security, const void* credentials, const void* userConnectData, DWORD userConnectDataSize, void* playerContext, void* asyncCtx, DPNHANDLE* h, DWORD dwFlags) { return core_->Connect(desc, host, device, security, credentials, userConnectData, userConnectDataSize, playerContext, asyncCtx, h, dwFlags); }
HRESULT Peer::SetPeerInfo(const PlayerInfo* info, void* asyncCtx, DPNHANDLE* h, DWORD dwFlags) { return core_->SetLocalInfo(info, asyncCtx, h, dwFlags); }
HRESULT Peer::GetPeerInfo(DPNID player, PlayerInfo* buf, DWORD* size, DWORD dwFlags) { return core_->GetPlayerInfo(player, buf, size, dwFlags); }
HRESULT Peer::GetPeerAddress(DPNID player, std::unique_ptr<Address>* out, DWORD dwFlags) { return core_->GetPlayerAddress(player, out, dwFlags); }
HRESULT Peer::DestroyPeer(DPNID player, const void* data, DWORD size, DWORD dwFlags) { return core_->DestroyPlayer(player, data, size, dwFlags); }
HRESULT Peer::TerminateSession(const void* data, DWORD size, DWORD dwFlags) { return core_->TerminateSession(data, size, dwFlags); }
DPNID Peer::LocalPlayerId() const { return core_->LocalPlayerId(); }
DPNID Peer::HostPlayerId() const { return core_->HostPlayerId(); }
bool Peer::DoWork() { return core_->DoWork(); }

}  // namespace dp
