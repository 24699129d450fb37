// ZRV_ForwardMessage: the fields of the application message at the head of the ReceiveQueue
// appended to the outgoing DataStream, so that it can be sent on as it came.
#pragma once

#include <cstdint>

namespace zrv {

// Holds ReceiveQueueLock while it appends (the lock order puts it before StreamLock). -1 when
// every field was appended; 0 for an empty queue, a head that is no application message (error
// 39) or a field the stream refused.
int32_t ForwardMessage();

}  // namespace zrv
