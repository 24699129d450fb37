// Exports of the receive queue and the send queue.
#include "multiplayer/forward.h"
#include "multiplayer/include/zarvik.h"
#include "multiplayer/receive.h"
#include "multiplayer/session_frame.h"
#include "multiplayer/session_state.h"
#include "platform/dplay/dplay.h"

using namespace zrv;

// An empty queue first takes in what the network has brought, on this thread.
ZRV_API int32_t ZRV_CheckMessages(void) {
  // A waiting event is answered at once with -1, and no session work is done in that call.
  if (CheckMessages()) return -1;
  DoSessionWork();
  // Looks a second time, because DoSessionWork may just have queued something; the answer is now
  // the plain CheckMessages result.
  return CheckMessages();
}
ZRV_API int32_t ZRV_GetMessageID(void) { return GetMessageID(); }
ZRV_API int32_t ZRV_MessageFields(void) { return MessageFields(); }
ZRV_API int32_t ZRV_ClearMessage(void) { return ClearMessage(); }
ZRV_API int32_t ZRV_ReceiveQueueCount(void) { return ReadyCount(); }
ZRV_API int32_t ZRV_ForwardMessage(void) { return ForwardMessage(); }

ZRV_API int32_t ZRV_SendQueueCount(int32_t player) {
  if (!net::Initialized()) return 0;
  // The three flags are combined so that one call counts the waiting sends of all priorities.
  const dp::DWORD all = dp::DPNGETSENDQUEUEINFO_PRIORITY_NORMAL | dp::DPNGETSENDQUEUEINFO_PRIORITY_HIGH |
                        dp::DPNGETSENDQUEUEINFO_PRIORITY_LOW;
  dp::DWORD count = 0;
  dp::HRESULT r;
  // The first session object found, in the order server, peer, client, answers. The client call
  // takes no player, since a client sends only to its host. The null argument leaves out the byte
  // count.
  if (dp::Server* s = SessionServer())
    r = s->GetSendQueueInfo(dp::DPNID(player), &count, nullptr, all);
  else if (dp::Peer* p = SessionPeer())
    r = p->GetSendQueueInfo(dp::DPNID(player), &count, nullptr, all);
  else if (dp::Client* c = SessionClient())
    r = c->GetSendQueueInfo(&count, nullptr, all);
  else
    return 0;
  // A failed query raises an error and also gives 0, so 0 alone does not prove that the queue is
  // empty.
  if (dp::Failed(r)) {
    net::Raise(kErrInvalidParam, "ZRV_SendQueueCount");
    return 0;
  }
  return int32_t(count);
}

namespace {
int32_t Cancel(dp::DPNHANDLE h, dp::DWORD flags) {
  // This start value stays when there is no session object, so the function then ends with 0.
  dp::HRESULT r = dp::E_FAIL;
  if (dp::Server* s = SessionServer())
    r = s->CancelAsyncOperation(h, flags);
  else if (dp::Peer* p = SessionPeer())
    r = p->CancelAsyncOperation(h, flags);
  else if (dp::Client* c = SessionClient())
    r = c->CancelAsyncOperation(h, flags);
  // A cancel that is still pending counts as accepted, so -1 does not mean that the operation has
  // already ended.
  return (r == dp::S_OK || r == dp::DPNSUCCESS_PENDING) ? -1 : 0;
}
}  // namespace

ZRV_API int32_t ZRV_CancelMessage(int32_t handle) {
  if (!net::Initialized() || handle == 0) return 0;
  return Cancel(dp::DPNHANDLE(handle), dp::DPNCANCEL_SEND);
}

ZRV_API int32_t ZRV_CancelMessages(int32_t player, int32_t priority) {
  if (!net::Initialized() || player == 0) return 0;
  // Any priority other than 0, 1 or 2 keeps this flag and cancels the player's sends of all
  // priorities. The numbers are not in rising order: 1 is low and 2 is high.
  dp::DWORD flags = dp::DPNCANCEL_PLAYER_SENDS;
  if (priority == 0)
    flags = dp::DPNCANCEL_PLAYER_SENDS_PRIORITY_NORMAL;
  else if (priority == 1)
    flags = dp::DPNCANCEL_PLAYER_SENDS_PRIORITY_LOW;
  else if (priority == 2)
    flags = dp::DPNCANCEL_PLAYER_SENDS_PRIORITY_HIGH;
  // With the player flags the call reads the handle argument as a player id, not as the handle of
  // one send.
  return Cancel(dp::DPNHANDLE(player), flags);
}
