// "http::" streams: an HTTP/1.0 GET through libcurl whose body is read whole into memory.
#include <curl/curl.h>

#include <mutex>

#include "platform/stream/stream.h"

namespace platform::stream {

namespace {

// Guards g_options. OpenHttp works on a copy, so a change made during a transfer affects only
// later ones.
std::mutex g_optionsLock;
HttpOptions g_options;

// Has to run before the first curl handle is made; call_once makes threads that arrive together
// wait for the one initialisation.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Body {
  std::vector<std::uint8_t> bytes;
  std::size_t cap = 0;
  bool overflow = false;
};

// libcurl calls this once per received piece, possibly many times. Returning anything but n tells
// it to stop.
std::size_t CollectBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  const std::size_t n = size * count;
  // The size never exceeds cap, so the subtraction cannot wrap. With cap 10 and 8 bytes held, 3
  // more exceed the 2 left.
  if (n > body->cap - body->bytes.size()) {
    body->overflow = true;
    return 0;  // aborts the transfer
  }
  body->bytes.insert(body->bytes.end(), data, data + n);
  return n;
}

// Host and path as given after "http::": printable ASCII without blanks, not empty, and not starting
// with a path or a scheme of its own.
bool ValidHostAndPath(std::string_view s) {
  if (s.empty() || s.size() > 2048 || s.front() == '/') return false;
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    // Keeps blanks, line breaks and other control characters out of the request line.
    if (u < 33 || u > 126) return false;
  }
  return s.find("://") == std::string_view::npos;
}

}  // namespace

void SetHttpOptions(const HttpOptions& options) {
  std::lock_guard<std::mutex> lock(g_optionsLock);
  g_options = options;
  // At least 1, because libcurl reads a timeout of 0 as its default or as no limit.
  if (g_options.connectTimeoutMs < 1) g_options.connectTimeoutMs = 1;
  if (g_options.totalTimeoutMs < 1) g_options.totalTimeoutMs = 1;
  if (g_options.maxBodyBytes < 1) g_options.maxBodyBytes = 1;
}

HttpOptions GetHttpOptions() {
  std::lock_guard<std::mutex> lock(g_optionsLock);
  return g_options;
}

// Blocks the caller until the whole body has arrived, the transfer fails or a timeout ends it.
StreamPtr OpenHttp(std::string_view hostAndPath) {
  if (!ValidHostAndPath(hostAndPath)) return nullptr;
  const HttpOptions options = GetHttpOptions();
  InitCurlOnce();

  CURL* curl = curl_easy_init();
  if (curl == nullptr) return nullptr;

  const std::string url = "http://" + std::string(hostAndPath);
  Body body;
  body.cap = options.maxBodyBytes;

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  // A redirect is therefore not followed; its 3xx status gives nullptr below.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // timeouts without signals: safe in threaded programs
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options.totalTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CollectBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);

  const CURLcode result = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);

  if (result != CURLE_OK || body.overflow) return nullptr;
  if (status < 200 || status > 299) return nullptr;
  // A successful answer without a body gives an empty stream, not nullptr.
  return OpenMemory(std::move(body.bytes));
}

}  // namespace platform::stream
