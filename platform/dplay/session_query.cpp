// Session queries and settings: descriptions, player and group info, groups, caps, statistics, providers.
#include <algorithm>
#include <cstring>

#include "platform/dplay/core.h"
#include "platform/dplay/netif.h"

namespace dp {

namespace {

constexpr DWORD kSyncFlag = 0x80000000;

std::size_t TextBytes(const std::u16string& s) { return (s.size() + 1) * sizeof(char16_t); }

char16_t* PutText(std::uint8_t*& at, const std::u16string& s) {
    auto* p = reinterpret_cast<char16_t*>(at);
    std::memcpy(p, s.c_str(), TextBytes(s));
    at += TextBytes(s);
    return p;
}

void* PutBlob(std::uint8_t*& at, const std::vector<std::uint8_t>& v) {
    if (v.empty()) return nullptr;
    void* p = at;
    std::memcpy(p, v.data(), v.size());
    at += v.size();
    return p;
}

// Structure, then the name, then the data, all in the caller's buffer (two-call pattern).
template <class T>
HRESULT PackInfo(T* buf, DWORD* size, const std::u16string& name, const std::vector<std::uint8_t>& data,
                 DWORD infoFlags, DWORD objectFlags, DWORD T::*flagsField) {
    if (size == nullptr) return DPNERR_INVALIDPARAM;
    const std::size_t need = sizeof(T) + TextBytes(name) + data.size();
    if (buf == nullptr || *size < need) {
        *size = static_cast<DWORD>(need);
        return DPNERR_BUFFERTOOSMALL;
    }
    if (buf->dwSize != sizeof(T)) return DPNERR_INVALIDPARAM;
    auto* at = reinterpret_cast<std::uint8_t*>(buf) + sizeof(T);
    buf->dwInfoFlags = infoFlags;
    buf->pwszName = PutText(at, name);
    buf->pvData = PutBlob(at, data);
    buf->dwDataSize = static_cast<DWORD>(data.size());
    buf->*flagsField = objectFlags;
    *size = static_cast<DWORD>(need);
    return S_OK;
}

template <class T>
HRESULT ReadInfo(const T* info, std::u16string* name, std::vector<std::uint8_t>* data, DWORD* flags) {
    if (info == nullptr || info->dwSize != sizeof(T)) return DPNERR_INVALIDPARAM;
    if (info->dwInfoFlags & ~(DPNINFO_NAME | DPNINFO_DATA)) return DPNERR_INVALIDFLAGS;
    *flags = info->dwInfoFlags;
    if (info->dwInfoFlags & DPNINFO_NAME) {
        name->clear();
        if (info->pwszName != nullptr) {
            std::u16string n(info->pwszName);
            if (n.size() > wire::kMaxNameUnits) return DPNERR_INVALIDPARAM;
            *name = std::move(n);
        }
    }
    if (info->dwInfoFlags & DPNINFO_DATA) {
        if (info->dwDataSize > wire::kMaxBlob || (info->dwDataSize > 0 && info->pvData == nullptr))
            return DPNERR_INVALIDPARAM;
        const auto* p = static_cast<const std::uint8_t*>(info->pvData);
        data->assign(p, p + info->dwDataSize);
    }
    return S_OK;
}

template <class Id>
HRESULT PackIds(const std::vector<Id>& ids, DPNID* buf, DWORD* count) {
    if (count == nullptr) return DPNERR_INVALIDPARAM;
    if (*count < ids.size() || (buf == nullptr && !ids.empty())) {
        *count = static_cast<DWORD>(ids.size());
        return DPNERR_BUFFERTOOSMALL;
    }
    for (std::size_t i = 0; i < ids.size(); ++i) buf[i] = ids[i];
    *count = static_cast<DWORD>(ids.size());
    return S_OK;
}

void HostAddress(Address* a, std::uint32_t ip, std::uint16_t port) {
    char text[32];
    ENetAddress ea{};
    ea.host = ip;
    if (enet_address_get_host_ip(&ea, text, sizeof text) != 0) std::strcpy(text, "0.0.0.0");
    a->SetSP(&CLSID_DP8SP_TCPIP);
    a->AddString(DPNA_KEY_HOSTNAME, text);
    a->AddDword(DPNA_KEY_PORT, port);
}

}  // namespace

// ------------------------------------------------------------------------------------------------ descriptions
HRESULT SessionCore::GetApplicationDesc(ApplicationDesc* buf, DWORD* size, DWORD flags) {
    if (flags != 0) return DPNERR_INVALIDFLAGS;
    if (size == nullptr) return DPNERR_INVALIDPARAM;
    std::lock_guard lk(mu_);
    if (!initialized_) return DPNERR_UNINITIALIZED;
    if (!hosting_ && !connected_) return DPNERR_NOCONNECTION;
    const bool showPassword = IsHostLocked() && desc_.hasPassword;
    const std::size_t need = sizeof(ApplicationDesc) + TextBytes(desc_.name) +
                             (showPassword ? TextBytes(desc_.password) : 0) + desc_.reserved.size() +
                             desc_.appReserved.size();
    if (buf == nullptr || *size < need) {
        *size = static_cast<DWORD>(need);
        return DPNERR_BUFFERTOOSMALL;
    }
    if (buf->dwSize != sizeof(ApplicationDesc)) return DPNERR_INVALIDPARAM;
    auto* at = reinterpret_cast<std::uint8_t*>(buf) + sizeof(ApplicationDesc);
    buf->dwFlags = desc_.flags;
    buf->guidInstance = desc_.instance;
    buf->guidApplication = desc_.app;
    buf->dwMaxPlayers = desc_.maxPlayers;
    buf->dwCurrentPlayers = role_ == Role::Client ? desc_.currentPlayers : static_cast<DWORD>(players_.size());
    buf->pwszSessionName = PutText(at, desc_.name);
    buf->pwszPassword = showPassword ? PutText(at, desc_.password) : nullptr;
    buf->pvReservedData = PutBlob(at, desc_.reserved);
    buf->dwReservedDataSize = static_cast<DWORD>(desc_.reserved.size());
    buf->pvApplicationReservedData = PutBlob(at, desc_.appReserved);
    buf->dwApplicationReservedDataSize = static_cast<DWORD>(desc_.appReserved.size());
    *size = static_cast<DWORD>(need);
    return S_OK;
}

HRESULT SessionCore::SetApplicationDesc(const ApplicationDesc* desc, DWORD flags) {
    if (flags != 0) return DPNERR_INVALIDFLAGS;
    if (desc == nullptr || desc->dwSize != sizeof(ApplicationDesc)) return DPNERR_INVALIDPARAM;
    if (desc->dwApplicationReservedDataSize > wire::kMaxBlob) return DPNERR_INVALIDPARAM;
    std::lock_guard lk(mu_);
    if (!initialized_) return DPNERR_UNINITIALIZED;
    if (!IsHostLocked()) return DPNERR_NOTHOST;
    // The kind of session, its instance and application stay as they were hosted.
    if (desc->guidApplication != desc_.app) return DPNERR_INVALIDPARAM;
    if (desc->dwMaxPlayers != 0 && desc->dwMaxPlayers < players_.size()) return DPNERR_INVALIDPARAM;
    desc_.maxPlayers = desc->dwMaxPlayers;
    desc_.name = desc->pwszSessionName ? std::u16string(desc->pwszSessionName).substr(0, wire::kMaxNameUnits) : u"";
    desc_.flags = (desc_.flags & ~DPNSESSION_REQUIREPASSWORD) | (desc->dwFlags & DPNSESSION_REQUIREPASSWORD);
    desc_.hasPassword = desc->pwszPassword != nullptr;
    desc_.password = desc->pwszPassword ? desc->pwszPassword : u"";
    desc_.appReserved.clear();
    if (desc->pvApplicationReservedData != nullptr) {
        const auto* p = static_cast<const std::uint8_t*>(desc->pvApplicationReservedData);
        desc_.appReserved.assign(p, p + desc->dwApplicationReservedDataSize);
    }
    return S_OK;
}

// ------------------------------------------------------------------------------------------------ player info
HRESULT SessionCore::SetLocalInfo(const PlayerInfo* info, void* asyncCtx, DPNHANDLE* h, DWORD flags) {
    if (flags & ~kSyncFlag) return DPNERR_INVALIDFLAGS;
    std::u16string name;
    std::vector<std::uint8_t> data;
    DWORD which = 0;
    std::unique_lock lk(mu_);
    if (!initialized_) return DPNERR_UNINITIALIZED;
    name = localName_;
    data = localData_;
    const HRESULT ok = ReadInfo(info, &name, &data, &which);
    if (Failed(ok)) return ok;
    localName_ = name;
    localData_ = data;
    localInfoFlags_ |= which;
    if (auto it = players_.find(localId_); localId_ != 0 && it != players_.end()) {
        it->second.name = name;
        it->second.data = data;
        it->second.infoFlags = localInfoFlags_;
    }
    const bool live = (hosting_ || connected_) && !terminated_;
    if (!live) return S_OK;
    wire::Writer w;
    w.u8(wire::kInfo);
    w.u32(which);
    w.text(name);
    w.blob(data);
    const DPNID self = localId_;
    return NoticeOperation(
        lk,
        [this, w, self]() mutable {
            BroadcastFrame(w);
            if (role_ == Role::Peer) {
                MsgPeerInfo m;
                m.dpnidPeer = self;
                {
                    std::lock_guard l2(mu_);
                    auto it = players_.find(self);
                    if (it != players_.end()) m.pvPlayerContext = it->second.ctx;
                }
                Call(DPN_MSGID_PEER_INFO, &m);
            }
        },
        asyncCtx, h, flags);
}

HRESULT SessionCore::GetPlayerInfo(DPNID player, PlayerInfo* buf, DWORD* size, DWORD flags) {
    if (flags != 0) return DPNERR_INVALIDFLAGS;
    std::lock_guard lk(mu_);
    if (!initialized_) return DPNERR_UNINITIALIZED;
    if (role_ == Role::Client) {
        if (!connected_) return DPNERR_NOCONNECTION;
        player = hostId_;
    }
    auto it = players_.find(player);
    if (it == players_.end()) return DPNERR_INVALIDPLAYER;
    if (!it->second.created) return DPNERR_NOTREADY;
    if (role_ == Role::Server && it->second.local) return DPNERR_INVALIDPLAYER;
    const Player& p = it->second;
    DWORD pf = 0;
    if (p.local) pf |= DPNPLAYER_LOCAL;
    if (p.id == hostId_) pf |= DPNPLAYER_HOST;
    return PackInfo(buf, size, p.name, p.data, p.infoFlags, pf, &PlayerInfo::dwPlayerFlags);
}

HRESULT SessionCore::GetPlayerAddress(DPNID player, std::unique_ptr<Address>* out, DWORD flags) {
    if (flags != 0) return DPNERR_INVALIDFLAGS;
    if (out == nullptr) return DPNERR_INVALIDPARAM;
    std::lock_guard lk(mu_);
    if (!initialized_) return DPNERR_UNINITIALIZED;
    if (role_ == Role::Client) {
        if (!connected_) return DPNERR_NOCONNECTION;
        player = hostId_;
    }
    auto it = players_.find(player);
    if (it == players_.end() || it->second.local || !it->second.created) return DPNERR_INVALIDPLAYER;
    auto a = std::make_unique<Address>();
    HostAddress(a.get(), it->second.ip, it->second.port);
    *out = std::move(a);
    return S_OK;
}

HRESULT SessionCore::GetLocalHostAddresses(std::vector<Address>* out, DWORD flags) {
    if (flags != 0) return DPNERR_INVALIDFLAGS;
    if (out == nullptr) return DPNERR_INVALIDPARAM;
    std::uint16_t port;
    {
        std::lock_guard lk(mu_);
        if (!initialized_) return DPNERR_UNINITIALIZED;
        if (!hosting_ && !connected_) return DPNERR_NOCONNECTION;
        port = boundPort_;
    }
    out->clear();
    for (const auto& d : netif::List()) {
        Address a;
        HostAddress(&a, d.ip, port);
        a.AddGuid(DPNA_KEY_DEVICE, d.guid);
        out->push_back(std::move(a));
    }
    return S_OK;
}

HRESULT SessionCore::EnumPlayersAndGroups(DPNID* buf, DWORD* count, DWORD flags) {
    if (flags == 0 || (flags & ~(DPNENUM_PLAYERS | DPNENUM_GROUPS))) return DPNERR_INVALIDFLAGS;
    std::lock_guard lk(mu_);
    if (!initialized_) return DPNERR_UNINITIALIZED;
    if (!hosting_ && !connected_) return DPNERR_NOCONNECTION;
    std::vector<DPNID> ids;
    if (flags & DPNENUM_PLAYERS)
        for (auto& [id, p] : players_)
            if (p.created) ids.push_back(id);
    if (flags & DPNENUM_GROUPS)
        for (auto& [id, g] : groups_) ids.push_back(id);
    return PackIds(ids, buf, count);
}

HRESULT SessionCore::GetPlayerContext(DPNID player, void** ctx, DWORD flags) {
    if (flags != 0) return DPNERR_INVALIDFLAGS;
    if (ctx == nullptr) return DPNERR_INVALIDPARAM;
    std::lock_guard lk(mu_);
    if (!initialized_) return DPNERR_UNINITIALIZED;
    auto it = players_.find(player);
    if (it == players_.end()) return DPNERR_INVALIDPLAYER;
    if (!it->second.created) return DPNERR_NOTREADY;
    *ctx = it->second.ctx;
    return S_OK;
}

// ------------------------------------------------------------------------------------------------ groups
HRESULT SessionCore::NoticeOperation(std::unique_lock<std::mutex>& lk, Task notice, void* asyncCtx, DPNHANDLE* h,
                                   DWORD flags) {
    const bool sync = (flags & kSyncFlag) != 0 || h == nullptr;
    const DPNHANDLE handle = NewHandleLocked();
    auto delivered = std::make_shared<bool>(false);
    tasks_.push_back([this, notice, sync, handle, asyncCtx, delivered] {
        notice();
        if (!sync) {
            MsgAsyncOpComplete m;
            m.hAsyncOp = handle;
            m.pvUserContext = asyncCtx;
            Call(DPN_MSGID_ASYNC_OP_COMPLETE, &m);
        }
        std::lock_guard l2(mu_);
        *delivered = true;
        cv_.notify_all();
    });
    Wake();
    if (sync) {
        if (!OnServiceThread()) WaitDone(lk, [&] { return *delivered; }, 5000);
        return S_OK;
    }
    *h = handle;
    return DPNSUCCESS_PENDING;
}

HRESULT SessionCore::CreateGroup(const GroupInfo* info, void* groupCtx, void* asyncCtx, DPNHANDLE* h, DWORD flags) {
    if (flags & ~kSyncFlag) return DPNERR_INVALIDFLAGS;
    std::u16string name;
    std::vector<std::uint8_t> data;
    DWORD which = 0;
    const HRESULT ok = ReadInfo(info, &name, &data, &which);
    if (Failed(ok)) return ok;
    std::unique_lock lk(mu_);
    if (!initialized_) return DPNERR_UNINITIALIZED;
    if (role_ == Role::Client) return DPNERR_INVALIDINTERFACE;
    if (terminated_) return DPNERR_CONNECTIONLOST;
    if (!hosting_ && !connected_) return DPNERR_NOCONNECTION;
    DPNID gid = 0;
    if (role_ == Role::Peer && !isHost_) {
        // Other peers hand out ids too: a random one is all but sure to be unused session-wide.
        do {
            wire::RandomBytes(reinterpret_cast<std::uint8_t*>(&gid), sizeof gid);
        } while (gid == 0 || gid == 0xFFFFFFFF || players_.count(gid) || groups_.count(gid));
    } else {
        gid = AllocIdLocked();
    }
    Group g;
    g.id = gid;
    g.ctx = groupCtx;
    g.name = name;
    g.data = data;
    g.infoFlags = which;
    g.groupFlags = info->dwGroupFlags;
    groups_[gid] = std::move(g);
    if (role_ == Role::Peer) {
        wire::Writer w;
        w.u8(wire::kGroup);
        w.u8(wire::kGroupCreate);
        w.u32(gid);
        w.u32(0);
        w.u32(which);
        w.text(name);
        w.blob(data);
        tasks_.push_back([this, w]() mutable { BroadcastFrame(w); });
    }
    const DPNID owner = localId_;
    return NoticeOperation(
        lk,
        [this, gid, owner, groupCtx] {
            MsgCreateGroup m;
            m.dpnidGroup = gid;
            m.dpnidOwner = owner;
            m.pvGroupContext = groupCtx;
            Call(DPN_MSGID_CREATE_GROUP, &m);
            std::lock_guard l2(mu_);
            auto it = groups_.find(gid);
            if (it != groups_.end()) it->second.ctx = m.pvGroupContext;
        },
        asyncCtx, h, flags);
}

HRESULT SessionCore::DestroyGroup(DPNID group, void* asyncCtx, DPNHANDLE* h, DWORD flags) {
    if (flags & ~kSyncFlag) return DPNERR_INVALIDFLAGS;
    std::unique_lock lk(mu_);
    if (!initialized_) return DPNERR_UNINITIALIZED;
    if (role_ == Role::Client) return DPNERR_INVALIDINTERFACE;
    auto it = groups_.find(group);
    if (it == groups_.end()) return DPNERR_INVALIDGROUP;
    void* ctx = it->second.ctx;
    GroupMembers members = GroupMembersLocked(it->second);
    groups_.erase(it);
    if (role_ == Role::Peer) {
        wire::Writer w;
        w.u8(wire::kGroup);
        w.u8(wire::kGroupDestroy);
        w.u32(group);
        w.u32(0);
        w.u32(0);
        w.text(u"");
        w.blob({});
        tasks_.push_back([this, w]() mutable { BroadcastFrame(w); });
    }
    return NoticeOperation(
        lk, [this, group, ctx, members] { NotifyGroupDestroyed(group, ctx, members); }, asyncCtx, h, flags);
}

SessionCore::GroupMembers SessionCore::GroupMembersLocked(const Group& g) const {
    GroupMembers members;
    for (DPNID m : g.members) {
        auto p = players_.find(m);
        members.emplace_back(m, p != players_.end() ? p->second.ctx : nullptr);
    }
    return members;
}

void SessionCore::NotifyGroupDestroyed(DPNID group, void* ctx, const GroupMembers& members) {
    for (auto& [pid, pctx] : members) {
        MsgRemovePlayerFromGroup r;
        r.dpnidGroup = group;
        r.pvGroupContext = ctx;
        r.dpnidPlayer = pid;
        r.pvPlayerContext = pctx;
        Call(DPN_MSGID_REMOVE_PLAYER_FROM_GROUP, &r);
    }
    MsgDestroyGroup m;
    m.dpnidGroup = group;
    m.pvGroupContext = ctx;
    Call(DPN_MSGID_DESTROY_GROUP, &m);
}

HRESULT SessionCore::AddPlayerToGroup(DPNID group, DPNID player, void* asyncCtx, DPNHANDLE* h, DWORD flags) {
    return ChangeGroupMember(true, group, player, asyncCtx, h, flags);
}

HRESULT SessionCore::RemovePlayerFromGroup(DPNID group, DPNID player, void* asyncCtx, DPNHANDLE* h, DWORD flags) {
    return ChangeGroupMember(false, group, player, asyncCtx, h, flags);
}

// Adding and removing a member take the same steps: check, change the member set, tell the other peers,
// and notify the handler.
HRESULT SessionCore::ChangeGroupMember(bool add, DPNID group, DPNID player, void* asyncCtx, DPNHANDLE* h,
                                       DWORD flags) {
    if (flags & ~kSyncFlag) return DPNERR_INVALIDFLAGS;
    std::unique_lock lk(mu_);
    if (!initialized_) return DPNERR_UNINITIALIZED;
    if (role_ == Role::Client) return DPNERR_INVALIDINTERFACE;
    auto g = groups_.find(group);
    if (g == groups_.end()) return DPNERR_INVALIDGROUP;
    auto p = players_.find(player);
    if (p == players_.end() || !p->second.created) return DPNERR_INVALIDPLAYER;
    if (add && !g->second.members.insert(player).second) return DPNERR_PLAYERALREADYINGROUP;
    if (!add && g->second.members.erase(player) == 0) return DPNERR_PLAYERNOTINGROUP;
    void* gctx = g->second.ctx;
    void* pctx = p->second.ctx;
    if (role_ == Role::Peer) {
        wire::Writer w;
        w.u8(wire::kGroup);
        w.u8(add ? wire::kGroupAdd : wire::kGroupRemove);
        w.u32(group);
        w.u32(player);
        w.u32(0);
        w.text(u"");
        w.blob({});
        tasks_.push_back([this, w]() mutable { BroadcastFrame(w); });
    }
    return NoticeOperation(
        lk,
        [this, add, group, player, gctx, pctx] {
            if (add) {
                MsgAddPlayerToGroup m;
                m.dpnidGroup = group;
                m.pvGroupContext = gctx;
                m.dpnidPlayer = player;
                m.pvPlayerContext = pctx;
                Call(DPN_MSGID_ADD_PLAYER_TO_GROUP, &m);
            } else {
                MsgRemovePlayerFromGroup m;
                m.dpnidGroup = group;
                m.pvGroupContext = gctx;
                m.dpnidPlayer = player;
                m.pvPlayerContext = pctx;
                Call(DPN_MSGID_REMOVE_PLAYER_FROM_GROUP, &m);
            }
        },
        asyncCtx, h, flags);
}

HRESULT SessionCore::SetGroupInfo(DPNID group, const GroupInfo* info, void* asyncCtx, DPNHANDLE* h, DWORD flags) {
    if (flags & ~kSyncFlag) return DPNERR_INVALIDFLAGS;
    std::unique_lock lk(mu_);
    if (!initialized_) return DPNERR_UNINITIALIZED;
    if (role_ == Role::Client) return DPNERR_INVALIDINTERFACE;
    auto g = groups_.find(group);
    if (g == groups_.end()) return DPNERR_INVALIDGROUP;
    std::u16string name = g->second.name;
    std::vector<std::uint8_t> data = g->second.data;
    DWORD which = 0;
    const HRESULT ok = ReadInfo(info, &name, &data, &which);
    if (Failed(ok)) return ok;
    g->second.name = name;
    g->second.data = data;
    g->second.infoFlags |= which;
    void* ctx = g->second.ctx;
    if (role_ == Role::Peer) {
        wire::Writer w;
        w.u8(wire::kGroup);
        w.u8(wire::kGroupInfo);
        w.u32(group);
        w.u32(0);
        w.u32(which);
        w.text(name);
        w.blob(data);
        tasks_.push_back([this, w]() mutable { BroadcastFrame(w); });
    }
    return NoticeOperation(
        lk,
        [this, group, ctx] {
            MsgGroupInfo m;
            m.dpnidGroup = group;
            m.pvGroupContext = ctx;
            Call(DPN_MSGID_GROUP_INFO, &m);
        },
        asyncCtx, h, flags);
}

HRESULT SessionCore::GetGroupInfo(DPNID group, GroupInfo* buf, DWORD* size, DWORD flags) {
    if (flags != 0) return DPNERR_INVALIDFLAGS;
    std::lock_guard lk(mu_);
    if (!initialized_) return DPNERR_UNINITIALIZED;
    auto g = groups_.find(group);
    if (g == groups_.end()) return DPNERR_INVALIDGROUP;
    return PackInfo(buf, size, g->second.name, g->second.data, g->second.infoFlags, g->second.groupFlags,
                    &GroupInfo::dwGroupFlags);
}

HRESULT SessionCore::EnumGroupMembers(DPNID group, DPNID* buf, DWORD* count, DWORD flags) {
    if (flags != 0) return DPNERR_INVALIDFLAGS;
    std::lock_guard lk(mu_);
    if (!initialized_) return DPNERR_UNINITIALIZED;
    auto g = groups_.find(group);
    if (g == groups_.end()) return DPNERR_INVALIDGROUP;
    std::vector<DPNID> ids(g->second.members.begin(), g->second.members.end());
    return PackIds(ids, buf, count);
}

HRESULT SessionCore::GetGroupContext(DPNID group, void** ctx, DWORD flags) {
    if (flags != 0) return DPNERR_INVALIDFLAGS;
    if (ctx == nullptr) return DPNERR_INVALIDPARAM;
    std::lock_guard lk(mu_);
    if (!initialized_) return DPNERR_UNINITIALIZED;
    auto g = groups_.find(group);
    if (g == groups_.end()) return DPNERR_INVALIDGROUP;
    *ctx = g->second.ctx;
    return S_OK;
}

// ------------------------------------------------------------------------------------------------ caps, stats
HRESULT SessionCore::GetCaps(CapsEx* caps, DWORD flags) {
    if (flags != 0) return DPNERR_INVALIDFLAGS;
    if (caps == nullptr || caps->dwSize != sizeof(CapsEx)) return DPNERR_INVALIDPARAM;
    std::lock_guard lk(mu_);
    if (!initialized_) return DPNERR_UNINITIALIZED;
    *caps = caps_;
    return S_OK;
}

HRESULT SessionCore::SetCaps(const CapsEx* caps, DWORD flags) {
    if (flags != 0) return DPNERR_INVALIDFLAGS;
    if (caps == nullptr || caps->dwSize != sizeof(CapsEx)) return DPNERR_INVALIDPARAM;
    std::lock_guard lk(mu_);
    if (!initialized_) return DPNERR_UNINITIALIZED;
    caps_ = *caps;
    return S_OK;
}

HRESULT SessionCore::GetSPCaps(const GUID* sp, SPCaps* caps, DWORD flags) {
    if (flags != 0) return DPNERR_INVALIDFLAGS;
    if (sp == nullptr || caps == nullptr || caps->dwSize != sizeof(SPCaps)) return DPNERR_INVALIDPARAM;
    if (*sp != CLSID_DP8SP_TCPIP) return DPNERR_DOESNOTEXIST;
    std::lock_guard lk(mu_);
    if (!initialized_) return DPNERR_UNINITIALIZED;
    *caps = spcaps_;
    return S_OK;
}

HRESULT SessionCore::SetSPCaps(const GUID* sp, const SPCaps* caps, DWORD flags) {
    if (flags != 0) return DPNERR_INVALIDFLAGS;
    if (sp == nullptr || caps == nullptr || caps->dwSize != sizeof(SPCaps)) return DPNERR_INVALIDPARAM;
    if (*sp != CLSID_DP8SP_TCPIP) return DPNERR_DOESNOTEXIST;
    std::lock_guard lk(mu_);
    if (!initialized_) return DPNERR_UNINITIALIZED;
    spcaps_ = *caps;
    spcapsSet_ = true;
    // The system buffer size becomes the socket's buffers, once there is a socket.
    if (host_ != nullptr) {
        tasks_.push_back([this] { ApplySocketBuffers(); });
        Wake();
    }
    return S_OK;
}

void SessionCore::ApplySocketBuffers() {
    DWORD size;
    {
        std::lock_guard lk(mu_);
        size = spcaps_.dwSystemBufferSize;
    }
    if (host_ == nullptr || size == 0) return;
    // Never below what large messages need: a tiny buffer would silently drop their fragments.
    const int bytes = static_cast<int>(std::clamp<DWORD>(size, 256u << 10, 8u << 20));
    enet_socket_set_option(host_->socket, ENET_SOCKOPT_RCVBUF, bytes);
    enet_socket_set_option(host_->socket, ENET_SOCKOPT_SNDBUF, bytes);
}

HRESULT SessionCore::GetConnectionInfo(DPNID player, ConnectionInfo* info, DWORD flags) {
    if (flags != 0) return DPNERR_INVALIDFLAGS;
    if (info == nullptr || info->dwSize != sizeof(ConnectionInfo)) return DPNERR_INVALIDPARAM;
    std::lock_guard lk(mu_);
    if (!initialized_) return DPNERR_UNINITIALIZED;
    if (role_ == Role::Client) {
        if (!connected_) return DPNERR_NOCONNECTION;
        player = hostId_;
    }
    auto it = players_.find(player);
    if (it == players_.end() || it->second.local || !it->second.created) return DPNERR_INVALIDPLAYER;
    *info = it->second.stats;
    info->dwSize = sizeof(ConnectionInfo);
    return S_OK;
}

HRESULT SessionCore::EnumServiceProviders(const GUID* sp, const GUID* app, ServiceProviderInfo* buf, DWORD* size,
                                          DWORD* count, DWORD flags) {
    (void)app;
    if (flags & ~DPNENUMSERVICEPROVIDERS_ALL) return DPNERR_INVALIDFLAGS;
    if (size == nullptr || count == nullptr) return DPNERR_INVALIDPARAM;
    struct Entry {
        GUID guid;
        std::u16string name;
    };
    std::vector<Entry> list;
    if (sp == nullptr) {
        list.push_back({CLSID_DP8SP_TCPIP, u"TCP/IP Service Provider"});
    } else if (*sp == CLSID_DP8SP_TCPIP) {
        for (const auto& d : netif::List()) {
            char text[32];
            ENetAddress ea{};
            ea.host = d.ip;
            if (enet_address_get_host_ip(&ea, text, sizeof text) != 0) continue;
            list.push_back({d.guid, Utf8ToUtf16(d.name + " - " + text)});
        }
    } else {
        return DPNERR_DOESNOTEXIST;
    }
    std::size_t need = list.size() * sizeof(ServiceProviderInfo);
    for (const auto& e : list) need += TextBytes(e.name);
    if (buf == nullptr || *size < need) {
        *size = static_cast<DWORD>(need);
        *count = static_cast<DWORD>(list.size());
        return DPNERR_BUFFERTOOSMALL;
    }
    auto* at = reinterpret_cast<std::uint8_t*>(buf) + list.size() * sizeof(ServiceProviderInfo);
    for (std::size_t i = 0; i < list.size(); ++i) {
        buf[i] = ServiceProviderInfo{};
        buf[i].guid = list[i].guid;
        buf[i].pwszName = PutText(at, list[i].name);
    }
    *size = static_cast<DWORD>(need);
    *count = static_cast<DWORD>(list.size());
    return S_OK;
}

}  // namespace dp
