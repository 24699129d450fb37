#include "game/net/dispatch.h"

#include "game/chatpanel.h"
#include "game/players.h"
#include "game/text.h"

namespace game {

void AddChatLine(const Text& text) {
  for (int i = 0; i < 13; ++i) ChatLines[i] = ChatLines[i + 1];
  // The two leading digits name the sender's slot; a line whose digits name no slot is kept but
  // never drawn.
  int slot = -1;
  if (text.size() >= 2 && text[0] >= '0' && text[0] <= '9' && text[1] >= '0' && text[1] <= '9')
    slot = (text[0] - '0') * 10 + (text[1] - '0');
  if (slot >= kMaxPlayers) slot = -1;
  ChatLines[13].slot = slot;
  ChatLines[13].text =
      (slot >= 0 ? TrimText(Players[slot].name) : Text()) + (text.size() > 2 ? text.substr(2) : Text());
}

}  // namespace game
