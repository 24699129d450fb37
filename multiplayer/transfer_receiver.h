// The receiving side of a file transfer: the target of an accepted offer and the chunk packet
// (kind 4).
#pragma once

#include <string>

#include "multiplayer/transfer_record.h"

namespace zrv {

struct ReceivedPacket;

// Fixes the folder and name of an accepted incoming record and starts it with an empty file of
// its own: whatever had that name goes first, and a link planted there is removed, not followed.
bool PrepareTarget(const Record& rec, std::string folder, const std::string& name);

// The handler of kind 4 (run by the receive path under ReceiveQueueLock): writes a chunk of an
// accepted transfer and, with the last one, finishes it; true when event 25 was queued.
bool OnFileChunk(const ReceivedPacket& packet);

}  // namespace zrv
