// File transfer between two players of a session: offers, acceptance, refusal and cancel
// (library packets 1, 2, 3 and 5) and the transfer's part in the session's shutdown. The sending
// thread is in transfer_sender, the chunk receiver in transfer_receiver, the records both sides
// share in transfer_record. Events 22 to 25 report to the application.
#pragma once

#include <cstdint>
#include <string>

#include "multiplayer/transfer_format.h"
#include "multiplayer/transfer_pack.h"

namespace zrv {

struct ReceivedPacket;

// --- exports' bodies (the extern "C" wrappers are in exports_transfer.cpp) ---
int32_t FileSend(int32_t player, int32_t fileId, const char* path, int32_t level);
int32_t FileAccept(int32_t handle, const char* savePath);
int32_t FileRefuse(int32_t handle);
float FileProgress(int32_t handle);
int32_t FileCancel(int32_t handle);

// --- packet handlers of the control packets (run by the receive path under ReceiveQueueLock;
// true when an event was queued). Registered for kinds 1, 2, 3 and 5 when the library loads,
// with OnFileChunk (transfer_receiver.h) for kind 4. ---
bool OnFileOffer(const ReceivedPacket& packet);
bool OnFileAccepted(const ReceivedPacket& packet);
bool OnFileRefused(const ReceivedPacket& packet);
bool OnFileCancel(const ReceivedPacket& packet);

// ZRV_Shutdown's steps: clears every running flag; after the worker threads ended, deletes
// every record (and the partly received files of incoming ones), the temporary packs and resets
// the handle counter.
void StopAllTransfers();
void PurgeTransfers();
// Number of transfer records in use (for tests).
int32_t ActiveTransferCount();
// For tests of the receiving side without a session: accepts the incoming transfer `handle`
// into `folder` as ZRV_FileAccept does, without telling the sender.
bool AcceptIncomingForTest(int32_t handle, const std::string& folder);

}  // namespace zrv
