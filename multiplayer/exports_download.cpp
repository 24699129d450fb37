// Exports of the HTTP downloads.
#include "multiplayer/download.h"
#include "multiplayer/include/zarvik.h"

using namespace zrv;

// The texts are passed on as raw pointers, without the TextArg step used by the error exports, so
// a null argument reaches Download as null.
ZRV_API int32_t ZRV_Download(const char* agent, const char* url, const char* localFile, int32_t id) {
  return Download(agent, url, localFile, id);
}
ZRV_API int32_t ZRV_DownloadGetHandle(const char* agent, const char* url, const char* localFile, int32_t id) {
  return DownloadGetHandle(agent, url, localFile, id);
}
// This call and those below pass the number on as given; what happens with an unknown one is
// decided in the download module.
ZRV_API int32_t ZRV_DownloadFreeHandle(int32_t download) { return DownloadFreeHandle(download); }
ZRV_API int32_t ZRV_DownloadSize(int32_t download) { return DownloadSize(download); }
ZRV_API int32_t ZRV_DownloadBytes(int32_t download) { return DownloadBytes(download); }
ZRV_API float ZRV_DownloadProgress(int32_t download) { return DownloadProgress(download); }
ZRV_API int32_t ZRV_DownloadCancel(int32_t download) { return DownloadCancel(download); }
