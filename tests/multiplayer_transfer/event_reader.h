// Test helper: takes the events of this process's ReceiveQueue one at a time, with their fields.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "multiplayer/receive.h"

namespace xfertest {

struct Event {
  int32_t id = 0;
  std::map<std::string, std::string> bytes;  // field name -> its raw bytes (texts without NUL)
  int32_t Long(const std::string& name) const {
    auto it = bytes.find(name);
    if (it == bytes.end() || it->second.size() < 4) return INT32_MIN;
    int32_t v;
    std::memcpy(&v, it->second.data(), 4);
    return v;
  }
  std::string Text(const std::string& name) const {
    auto it = bytes.find(name);
    if (it == bytes.end()) return "(absent)";
    std::string s = it->second;
    if (const size_t nul = s.find('\0'); nul != std::string::npos) s.resize(nul);
    return s;
  }
};

// The next event (of any id) within `ms`; id 0 when none came. The event is removed.
inline Event NextEvent(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    {
      zrv::ReceiveQueueGuard guard;
      if (zrv::ReadyCount() > 0) {
        Event e;
        e.id = zrv::HeadId();
        for (int32_t i = 0; i < zrv::HeadFieldCount(); ++i) {
          zrv::FieldView f;
          if (zrv::HeadField(i, f))
            e.bytes[std::string(f.name)] =
                std::string(reinterpret_cast<const char*>(f.data), size_t(f.elementSize) * f.count);
        }
        zrv::ClearMessage();
        return e;
      }
    }
    if (std::chrono::steady_clock::now() > end) return Event{};
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace xfertest
