// The sending side of a file transfer (its thread is counted among the library's workers).
#pragma once

#include "multiplayer/transfer_record.h"

namespace zrv {

// Starts the sending thread of an accepted outgoing record; false when no thread could start.
bool StartSender(const Record& rec);

}  // namespace zrv
