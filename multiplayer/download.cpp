// HTTP downloads over libcurl, one worker thread per download.
//
// The reply is cut into blocks of 16000 bytes (the last one shorter); each block is appended to
// the local file or queued as event 33. Only http and https are followed, also on redirects, and
// every download is bounded in connect time, total time and size; a cancel or the library's
// shutdown ends it within about 10 ms of waiting.
#include "multiplayer/download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "multiplayer/frame.h"
#include "multiplayer/receive.h"
#include "multiplayer/session_frame.h"
#include "multiplayer/session_state.h"
#include "multiplayer/timer.h"

namespace zrv {

namespace {

struct DownloadRecord {
  std::string agent, url, localFile;
  int32_t id = 0;
  int32_t handle = 0;
  // Guarded by DownloadLock.
  int32_t totalSize = 0;
  int32_t bytesRead = 0;
  float progress = 0.0f;
  bool done = false;
  bool selfFreeing = false;
  std::atomic<bool> cancel{false};
};
using Record = std::shared_ptr<DownloadRecord>;

HandleTable<DownloadRecord>& Table() {
  static auto* t = new HandleTable<DownloadRecord>;  // never destroyed: threads may outlive it
  return *t;
}

std::mutex gLimitsMutex;
DownloadLimits gLimits;

RankedLock& DownloadLock() { return frame().DownloadLock; }

void CurlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One running download's state inside the thread.
struct Job {
  Record rec;
  DownloadLimits limits;
  uint32_t t0 = 0;
  std::vector<uint8_t> block;
  int64_t received = 0;
  int32_t error = 0;
  bool localDeleted = false;
  bool stopped = false;  // cancel or shutdown seen
  bool writeFailed = false;
  bool tooLarge = false;
  bool statusChecked = false;
  CURL* curl = nullptr;
};

bool StopAsked(const Job& job) { return job.rec->cancel.load() || SessionShuttingDown(); }

// The reply's status and length, once the headers are in. A status of 400 or above is a reply
// that did not give the resource; its body is never stored.
bool CheckHeaders(Job& job) {
  if (job.statusChecked) return true;
  job.statusChecked = true;
  long status = 0;
  curl_easy_getinfo(job.curl, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 400) {
    job.error = kDownloadNoAccess;
    return false;
  }
  curl_off_t length = -1;
  curl_easy_getinfo(job.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  {
    LockGuard lock(DownloadLock());
    job.rec->totalSize = length > 0 ? int32_t(length > 0x7FFFFFFF ? 0x7FFFFFFF : length) : 0;
  }
  if (length > job.limits.maxBytes) {
    job.tooLarge = true;
    return false;
  }
  // An existing local file is replaced by the reply, so it goes once the reply is known good.
  if (!job.rec->localFile.empty()) {
    LockGuard lock(frame().FileLock);
    ::unlink(job.rec->localFile.c_str());
    job.localDeleted = true;
  }
  return true;
}

// Hands one block on: appended to the local file, or as event 33.
bool EmitBlock(Job& job) {
  const size_t n = job.block.size();
  if (n == 0) return true;
  job.received += int64_t(n);
  {
    LockGuard lock(DownloadLock());
    job.rec->bytesRead = int32_t(job.received);
    if (job.rec->totalSize != 0)
      job.rec->progress = float(double(job.received) / double(job.rec->totalSize) * 100.0);
  }
  bool ok = true;
  if (!job.rec->localFile.empty()) {
    LockGuard lock(frame().FileLock);
    const int fd = ::open(job.rec->localFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    ok = fd >= 0;
    if (ok) {
      const uint8_t* p = job.block.data();
      size_t left = n;
      while (ok && left > 0) {
        const ssize_t w = ::write(fd, p, left);
        if (w < 0 && errno == EINTR) continue;
        ok = w > 0;
        if (ok) {
          p += w;
          left -= size_t(w);
        }
      }
      if (::close(fd) != 0) ok = false;
    }
    if (!ok) job.writeFailed = true;
  } else {
    EventBuilder(kMsgDownloadData)
        .Text("Client", job.rec->agent)
        .Text("URL", job.rec->url)
        .Long("ID", job.rec->id)
        .Long("BytesRead", int32_t(n))
        .Long("Handle", job.rec->handle)
        .Long("ElapsedTime", int32_t(TickCount() - job.t0))
        .Raw("Data", job.block.data(), n)
        .Queue();
  }
  job.block.clear();
  return ok;
}

// The record's counters follow every byte as it arrives, before the block holding it is full.
void CountArrived(Job& job) {
  const int64_t arrived = job.received + int64_t(job.block.size());
  LockGuard lock(DownloadLock());
  job.rec->bytesRead = int32_t(arrived);
  if (job.rec->totalSize != 0)
    job.rec->progress = float(double(arrived) / double(job.rec->totalSize) * 100.0);
}

// Takes every byte curl hands over (up to the size limit) into full blocks; the block being filled
// is handed on when the download ends, however it ends.
size_t OnData(char* data, size_t size, size_t count, void* user) {
  Job& job = *static_cast<Job*>(user);
  size_t total = size * count;
  if (!CheckHeaders(job)) return 0;
  const int64_t room = job.limits.maxBytes - job.received - int64_t(job.block.size());
  if (int64_t(total) > room) {
    job.tooLarge = true;
    total = room > 0 ? size_t(room) : 0;
  }
  size_t used = 0;
  while (used < total) {
    const size_t space = size_t(kDownloadBlockSize) - job.block.size();
    const size_t take = total - used < space ? total - used : space;
    job.block.insert(job.block.end(), data + used, data + used + take);
    used += take;
    if (job.block.size() == size_t(kDownloadBlockSize) && !EmitBlock(job)) return 0;
  }
  CountArrived(job);
  if (job.tooLarge) return 0;
  if (StopAsked(job)) {
    job.stopped = true;
    return 0;
  }
  return size * count;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  Job& job = *static_cast<Job*>(user);
  if (StopAsked(job)) {
    job.stopped = true;
    return 1;
  }
  return 0;
}

void DownloadThread(Record rec) {
  Job job;
  job.rec = rec;
  job.t0 = TickCount();
  {
    std::lock_guard lock(gLimitsMutex);
    job.limits = gLimits;
  }
  try {
    job.block.reserve(size_t(kDownloadBlockSize));
  } catch (const std::bad_alloc&) {
    job.error = kDownloadNoMemory;
  }
  CurlGlobalInit();
  if (job.error == 0 && !(job.curl = curl_easy_init())) job.error = kDownloadNoEngine;
  if (job.error == 0) {
    CURL* c = job.curl;
    curl_easy_setopt(c, CURLOPT_URL, rec->url.c_str());
    curl_easy_setopt(c, CURLOPT_USERAGENT, rec->agent.c_str());
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(job.limits.connectTimeoutMs));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(job.limits.totalTimeoutMs));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnData);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &job);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &job);
    const CURLcode r = curl_easy_perform(c);
    // The last, shorter block holds bytes that arrived: it is written or delivered and counted
    // whatever ended the download (the end of the reply, a short body, an error, a cancel or the
    // shutdown). Bytes are taken only once the headers were found good, so this never stores an
    // error reply.
    EmitBlock(job);
    if (r == CURLE_OK) {
      if (CheckHeaders(job)) EmitBlock(job);
      if (job.error == 0 && job.received == 0 && !rec->localFile.empty()) {
        // An empty reply still gives an (empty) local file.
        LockGuard lock(frame().FileLock);
        const int fd = ::open(rec->localFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
          job.writeFailed = true;
        else
          ::close(fd);
      }
      if (job.writeFailed) job.error = kDownloadWriteFailed;
      // A reply that stops short of its announced length did not arrive.
      long status = 0;
      curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
      int32_t total;
      {
        LockGuard lock(DownloadLock());
        total = rec->totalSize;
      }
      if (job.error == 0 && total != 0 && job.received < total) job.error = kDownloadNoAccess;
      if (job.error == 0 && StopAsked(job)) job.error = kDownloadCanceled;
    } else if (job.stopped) {
      job.error = kDownloadCanceled;
    } else if (job.writeFailed) {
      job.error = kDownloadWriteFailed;
    } else if (job.error == 0) {
      // Could not connect, a bad URL, a time-out, a broken reply or one beyond the size limit.
      job.error = kDownloadNoAccess;
    }
    curl_easy_cleanup(c);
  }
  EventBuilder(kMsgDownloadEnd)
      .Long("Error", job.error)
      .Text("Client", rec->agent)
      .Text("URL", rec->url)
      .Text("LocalFile", rec->localFile)
      .Long("ID", rec->id)
      .Long("TotalBytes", int32_t(job.received))
      .Long("ElapsedTime", int32_t(TickCount() - job.t0))
      .Long("Handle", rec->handle)
      .Queue();
  bool selfFreeing;
  {
    LockGuard lock(DownloadLock());
    rec->done = true;
    selfFreeing = rec->selfFreeing;
  }
  if (selfFreeing) Table().Remove(rec->handle);
  job.rec.reset();
  rec.reset();
  net::WorkerEnded();
}

int32_t Start(const char* agent, const char* url, const char* localFile, int32_t id, bool selfFreeing) {
  Record rec;
  try {
    rec = std::make_shared<DownloadRecord>();
    rec->agent = TextArg(agent);
    rec->url = TextArg(url);
    rec->localFile = TextArg(localFile);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  rec->id = id;
  rec->selfFreeing = selfFreeing;
  const int32_t handle = Table().Add(rec);
  if (handle == 0) return 0;
  rec->handle = handle;
  net::WorkerStarted();
  if (SessionShuttingDown()) {
    net::WorkerEnded();
    Table().Remove(handle);
    return 0;
  }
  try {
    std::thread(DownloadThread, rec).detach();
  } catch (const std::exception&) {
    net::WorkerEnded();
    Table().Remove(handle);
    return 0;
  }
  return handle;
}

// Longest wait of ZRV_DownloadFreeHandle for the thread to end; a thread still running then
// frees the record itself.
constexpr int kFreeWaitMs = 2000;

}  // namespace

DownloadLimits GetDownloadLimits() {
  std::lock_guard lock(gLimitsMutex);
  return gLimits;
}

void SetDownloadLimitsForTest(const DownloadLimits& limits) {
  std::lock_guard lock(gLimitsMutex);
  gLimits = limits;
}

int32_t Download(const char* agent, const char* url, const char* localFile, int32_t id) {
  return Start(agent, url, localFile, id, true) != 0 ? -1 : 0;
}

int32_t DownloadGetHandle(const char* agent, const char* url, const char* localFile, int32_t id) {
  return Start(agent, url, localFile, id, false);
}

int32_t DownloadFreeHandle(int32_t handle) {
  Record rec = Table().Find(handle);
  if (!rec) return 0;
  rec->cancel.store(true);
  {
    LockGuard lock(DownloadLock());
    if (rec->selfFreeing) return 0;  // its thread frees it
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFreeWaitMs);
  for (;;) {
    {
      LockGuard lock(DownloadLock());
      if (rec->done) break;
      if (std::chrono::steady_clock::now() > end) {
        rec->selfFreeing = true;  // the thread removes it when it ends
        return 0;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Table().Remove(handle);
  return 0;
}

int32_t DownloadSize(int32_t handle) {
  Record rec = Table().Find(handle);
  if (!rec) return 0;
  LockGuard lock(DownloadLock());
  return rec->totalSize;
}

int32_t DownloadBytes(int32_t handle) {
  Record rec = Table().Find(handle);
  if (!rec) return 0;
  LockGuard lock(DownloadLock());
  return rec->bytesRead;
}

float DownloadProgress(int32_t handle) {
  Record rec = Table().Find(handle);
  if (!rec) return 0.0f;
  LockGuard lock(DownloadLock());
  return rec->progress;
}

int32_t DownloadCancel(int32_t handle) {
  if (Record rec = Table().Find(handle)) rec->cancel.store(true);
  return 0;
}

int32_t LiveDownloadCount() { return int32_t(Table().Size()); }

}  // namespace zrv
