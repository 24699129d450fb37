// The File-Handle Stack: file numbers for the threads that work on files, in the order the
// library hands them out, and the stack naming the file of the current block of file work.
#include "multiplayer/filehandles.h"

#include <cstddef>

#include "multiplayer/errors.h"
#include "multiplayer/frame.h"

namespace zrv {

namespace {
constexpr size_t kMaxFileNumbers = 1u << 16;
}

FileHandleStack& fileHandleStack() {
  static FileHandleStack* const stack = new FileHandleStack;
  return *stack;
}

void FileHandleStack::Push(int32_t number) {
  LockGuard lock(frame().FileHandleLock);
  try {
    selection_.push_back(number);
  } catch (...) {}
}

void FileHandleStack::Pop(int32_t number) {
  LockGuard lock(frame().FileHandleLock);
  if (selection_.empty()) {
    RaiseErrorQueueOnly(kErrEmptyPop);
    return;
  }
  if (selection_.back() != number) {
    RaiseErrorQueueOnly(kErrUnexpectedPop);
    return;
  }
  selection_.pop_back();
}

int32_t FileHandleStack::Allocate() {
  LockGuard lock(frame().FileHandleLock);
  int32_t number = 0;
  if (lastFreed_ > 0) {
    number = lastFreed_;
    lastFreed_ = 0;
  } else {
    for (size_t i = 0; i < inUse_.size(); ++i) {
      if (!inUse_[i]) {
        number = static_cast<int32_t>(i + 1);
        break;
      }
    }
    if (number == 0) {
      if (inUse_.size() >= kMaxFileNumbers) return 0;
      try {
        inUse_.push_back(false);
      } catch (...) {
        return 0;
      }
      number = static_cast<int32_t>(inUse_.size());
    }
  }
  inUse_[static_cast<size_t>(number - 1)] = true;
  return number;
}

void FileHandleStack::Free(int32_t number) {
  LockGuard lock(frame().FileHandleLock);
  // Only numbers handed out and still in use can be freed.
  if (number <= 0 || static_cast<size_t>(number) > inUse_.size()) return;
  if (!inUse_[static_cast<size_t>(number - 1)]) return;
  inUse_[static_cast<size_t>(number - 1)] = false;
  lastFreed_ = number;
}

void FileHandleStack::Destroy() {
  LockGuard lock(frame().FileHandleLock);
  inUse_.clear();
  selection_.clear();
  lastFreed_ = 0;
}

int32_t FileHandleStack::Top() const {
  LockGuard lock(frame().FileHandleLock);
  return selection_.empty() ? 0 : selection_.back();
}

}  // namespace zrv
