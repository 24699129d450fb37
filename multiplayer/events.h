// The session layer's notices turned into events of the ReceiveQueue.
#pragma once

#include <cstdint>

namespace zrv {

// The library's one message handler, given to the session object at ZRV_Initialize. It runs on
// the layer's threads and holds ReceiveQueueLock for the whole call. Returns 0 (S_OK) or
// 0x80004005 (E_FAIL) to refuse an indicated connection.
int32_t MessageHandler(void* userContext, uint32_t messageId, void* message);

// A hook the transfer module sets: called for a send completion whose context is a transfer
// record (first word -11); true when the context was one of its live records.
using TransferSendCompleteHook = bool (*)(void* context, int32_t result);
void SetTransferSendCompleteHook(TransferSendCompleteHook hook);
// A hook the transfer module sets: called (under ReceiveQueueLock) when a player left, after its
// event 5 was queued, so that transfers with that player end at once; player 0 when the session
// itself ended (event 18), which ends every transfer.
using PlayerGoneHook = void (*)(int32_t player);
void SetPlayerGoneHook(PlayerGoneHook hook);

}  // namespace zrv
