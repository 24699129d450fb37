// Waiting for the library's events inside the test process itself.
#pragma once

#include <chrono>
#include <thread>

#include "multiplayer/include/zarvik.h"

// Waits for event `id`, clearing the others; false after `ms`.
inline bool WaitForEvent(int id, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (ZRV_CheckMessages()) {
      const int head = ZRV_GetMessageID();
      ZRV_ClearMessage();
      if (head == id) return true;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return false;
}
