// Exports of the file transfer.
#include "multiplayer/include/zarvik.h"
#include "multiplayer/transfer.h"

using namespace zrv;

ZRV_API int32_t ZRV_FileSend(int32_t player, int32_t fileId, const char* path, int32_t level) {
  // Player, file number, path and level go on unchecked, so FileSend has to judge them all.
  return FileSend(player, fileId, path, level);
}
ZRV_API int32_t ZRV_FileAccept(int32_t transfer, const char* savePath) {
  // The save path is forwarded as given, null included.
  return FileAccept(transfer, savePath);
}
ZRV_API int32_t ZRV_FileRefuse(int32_t transfer) { return FileRefuse(transfer); }
// Returns a float, unlike the integer results of the other transfer exports.
ZRV_API float ZRV_FileProgress(int32_t transfer) { return FileProgress(transfer); }
ZRV_API int32_t ZRV_FileCancel(int32_t transfer) { return FileCancel(transfer); }
