// HTTP downloads in the background: one worker thread per download reads the reply in blocks of
// 16000 bytes and appends them to a local file or queues each as event 33; event 32 reports the
// end. Works with or without a session.
#pragma once

#include <cstdint>

#include "multiplayer/errors.h"

namespace zrv {

// Bytes per block handed to the application or appended to the local file.
constexpr int32_t kDownloadBlockSize = 16000;

// Error codes of event 32 (texts from the error table).
constexpr int32_t kDownloadNoMemory = kErrOutOfMemory;
constexpr int32_t kDownloadNoEngine = kErrHttpStart;
constexpr int32_t kDownloadNoAccess = kErrUrlAccess;
constexpr int32_t kDownloadCanceled = kErrCanceled;
// The local file could not be written: the download stops.
constexpr int32_t kDownloadWriteFailed = kErrFileName;

// Limits of every download: connecting, the whole download, and its size in bytes.
struct DownloadLimits {
  int32_t connectTimeoutMs = 15000;
  int32_t totalTimeoutMs = 30 * 60 * 1000;
  int64_t maxBytes = 0x7FFFFFFF;
};
DownloadLimits GetDownloadLimits();
// For tests: downloads started afterwards use these limits.
void SetDownloadLimitsForTest(const DownloadLimits& limits);

// Exports' bodies (extern "C" wrappers in exports_download.cpp).
int32_t Download(const char* agent, const char* url, const char* localFile, int32_t id);
int32_t DownloadGetHandle(const char* agent, const char* url, const char* localFile, int32_t id);
int32_t DownloadFreeHandle(int32_t handle);
int32_t DownloadSize(int32_t handle);
int32_t DownloadBytes(int32_t handle);
float DownloadProgress(int32_t handle);
int32_t DownloadCancel(int32_t handle);

// Number of downloads whose record is still held (for tests).
int32_t LiveDownloadCount();

}  // namespace zrv
