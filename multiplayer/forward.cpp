/*
 * Rebuilds the head application message in the outgoing stream, field by field and in the same
 * order. Each field is read from the DataBlock and appended with its own type and size, after its
 * name where it has one of its own. String lists are joined with a fresh separator and split again
 * by AppendParsedString. The receive queue stays locked throughout, because the data pointers come
 * from the block at its head.
 */
#include "multiplayer/forward.h"

#include <string>
#include <vector>

#include "multiplayer/datablock.h"
#include "multiplayer/receive.h"
#include "multiplayer/session_frame.h"
#include "multiplayer/stream.h"

namespace zrv {

int32_t ForwardMessage() {
  std::lock_guard lock(net::ReceiveQueueLock());
  const int32_t id = HeadId();  // 0: the queue is empty
  if (id == 0) return 0;
  if (id != kMsgAppMessage) {
    net::Raise(kErrNotAllowed, "ZRV_ForwardMessage");
    return 0;
  }
  DataBlock* b = HeadBlock();
  if (!b) return 0;
  // The last four fields of the block are not forwarded: of 7 fields, 3 are copied.
  const int32_t own = b->FieldCount() - 4;
  int unnamed = 0;
  for (int32_t i = 0; i < own; ++i) {
    const std::string name = b->FieldName(i);
    // A default name is not sent. The counter moves only on a match, so for Fld0, hp, Fld1 just
    // "hp" is appended.
    if (name == "Fld" + std::to_string(unnamed)) {
      ++unnamed;
    } else if (!AppendField(name.c_str(), kItemName, name.size() + 1)) {
      // Fields appended before a refusal stay in the stream; nothing is rolled back here.
      return 0;
    }
    const uint8_t type = b->TypeCode(i);
    const uint32_t size = b->ElementSize(i);
    const uint32_t count = b->ElementCount(i);
    const uint8_t* data = b->FieldPointer(i);
    if (type == kItemParsedString) {
      // The lowest character code that occurs in no element separates them.
      bool used[256] = {};
      std::vector<std::string> pieces;
      for (uint32_t k = 0; k < count; ++k) {
        pieces.push_back(b->ReadString(i, int32_t(k)));
        // The unsigned type keeps codes above 127 inside the table instead of giving a negative
        // index.
        for (unsigned char ch : pieces.back()) used[ch] = true;
      }
      char sep = '|';
      // Starts at 1 because 0 would end the joined text. For the pieces "a" and "b" the separator
      // is code 1.
      for (int c = 1; c < 256; ++c) {
        if (!used[c]) {
          sep = char(c);
          break;
        }
      }
      std::string joined;
      for (uint32_t k = 0; k < count; ++k) {
        if (k) joined += sep;
        joined += pieces[k];
      }
      const char sepText[2] = {sep, 0};
      AppendParsedString(joined.c_str(), sepText);
    } else if (type & kItemArray) {
      if (!AppendArrayField(data, type, count, size)) return 0;
    } else if (!AppendField(data, type, size)) {
      return 0;
    }
  }
  return -1;
}

}  // namespace zrv
