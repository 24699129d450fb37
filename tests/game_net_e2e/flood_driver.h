// Steps of net_test_player that stand for a misbehaving client or measure what a player receives:
//
//   flood <kinds> <count> <per second> [<text length>] [reliable|frequent]
//        writes count raw game messages through the library, kinds taken in turn from the comma
//        list (chat: a chat line of the own slot, padded to the text length; info: a game info
//        request; playerinfo: the own name, made longer to the text length, and slot), at that rate (0: as fast as the frames go),
//        sent as the game's reliable messages (the default) or as its frequent ones. Prints
//        "FLOOD sent=<n> ms=<duration>" when done.
//   worldgaps
//        prints "WORLDGAPS count=<n> max=<ms> frame=<ms> sure=<ms>": world broadcasts seen since the
//        last such step, the longest time between two of them (or since the last one before the
//        step), the longest time between two frames of this player, and the longest gap that the
//        broadcasts surely had (a gap seen, less the length of the frame that saw its end).
//   received
//        prints "RECEIVED events=<n> peak=<n>": the events waiting in the library's receive queue at
//        the start of each frame since the last such step, summed, and the most at once.
#pragma once

#include <cstdint>
#include <string>

namespace flood {

// Runs one frame's share of a flood or worldgaps step (rest: the words after the verb); true when
// the step is finished. `print` writes a line of the player's output.
bool Step(const std::string& verb, const std::string& rest, bool first, void (*print)(const std::string&));
// Whether verb is one of these steps.
bool Knows(const std::string& verb);
// Called at the start of each frame: counts the events waiting.
void BeforeFrame();
// Called once per frame: notes a world broadcast that arrived.
void NoteFrame();

}  // namespace flood
