// The File-Handle Stack of the library frame (its lock is FileHandleLock in frame.h).
#pragma once

#include <cstdint>
#include <vector>

namespace zrv {

// The File-Handle Stack: small positive file numbers for the threads that work on files, and a
// stack naming the file the current block of file work acts on. All operations take
// FileHandleLock. Users: Allocate once per file; for each block of file work take FileLock,
// Push, work, Pop, leave FileLock; Free when done.
class FileHandleStack {
 public:
  void Push(int32_t number);
  // Raises 87 (top differs) or 88 (empty stack) without location, in error mode 1 only.
  void Pop(int32_t number);
  int32_t Allocate();         // a free number >= 1 now in use; 0 when none can be given
  void Free(int32_t number);  // ignores numbers <= 0, unknown numbers and free numbers
  void Destroy();
  int32_t Top() const;  // the number on top, 0 when the stack is empty

 private:
  std::vector<bool> inUse_;  // FileNumberList: entry k-1 is number k
  int32_t lastFreed_ = 0;
  std::vector<int32_t> selection_;  // FileSelectionStack
};
FileHandleStack& fileHandleStack();

}  // namespace zrv
