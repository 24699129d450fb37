// Bitmap text drawing and text fitting.
#include "game/text.h"

#include <cctype>
#include <cstdint>

#include "game/catalogue.h"
#include "game/players.h"
#include "game/sprite.h"

namespace game {

namespace {

void DrawWithFont(const Image& font, int advance, const Text& text, int x, int y, int r, int g, int b) {
  display::SetScale(1, 1);
  display::SetAlpha(1.0f);
  display::SetBlend(display::Blend::Masked);
  display::SetRotation(0);
  display::SetColour(r, g, b);
  // The display state above is set even when there is no font, so what is drawn afterwards finds
  // the same state either way.
  if (!font) return;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int code = static_cast<unsigned char>(text[i]);
    if (code < 32 || code > 127) continue;  // no cell: skipped, the next characters keep their place
    display::DrawImage(font, static_cast<float>(x + static_cast<int>(i) * advance), static_cast<float>(y),
                       code - 32);
  }
}

}  // namespace

void DrawText16(const Text& text, int x, int y, int red, int green, int blue) {
  DrawWithFont(FontImage, 16, text, x, y, red, green, blue);
}

void DrawText8(const Text& text, int x, int y, int red, int green, int blue) {
  DrawWithFont(SmallFontImage, 8, text, x, y, red, green, blue);
}

void DrawPlayerText(int slot, const Text& text, int x, int y) {
  // The slot may come from a peer's text: outside the table it draws in white.
  if (slot < 0 || slot >= kMaxPlayers) {
    DrawText8(text, x, y, 255, 255, 255);
    return;
  }
  const PlayerType& p = Players[static_cast<std::size_t>(slot)];
  DrawText8(text, x, y, p.colourR, p.colourG, p.colourB);
}

Text TrimText(const Text& text) {
  // The cast matters where char is signed: a code of 128 or more would otherwise be negative and
  // be trimmed as a blank. A text of blanks only ends with begin equal to end and gives an empty
  // text.
  std::size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) < 33) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) < 33) --end;
  return text.substr(begin, end - begin);
}

namespace {
// Cuts before it trims, so leading blanks use up width: two blanks and "AB" cut to width 3 leave
// "A".
Text CutAndTrim(const Text& text, int width) {
  if (width <= 0) return Text();
  return TrimText(text.substr(0, static_cast<std::size_t>(width)));
}
}  // namespace

Text Justify(const Text& text, int width, const Text& align) {
  Text t = CutAndTrim(text, width);
  if (width <= 0) return t;
  const std::size_t w = static_cast<std::size_t>(width);
  // From here on t is shorter than w, since it was cut to at most width characters, so the
  // unsigned differences below cannot wrap.
  if (t.size() == w) return t;
  const char a = align.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(align[0])));
  switch (a) {
    case 'C': {
      // For "AB" in 7 columns left is (7 - 2) / 2 = 2; the text is then 4 long and gets 3 blanks
      // on the right.
      const std::size_t left = (w - t.size()) / 2;
      t = Text(left, ' ') + t;
      t.append(w - t.size(), ' ');
      return t;
    }
    case 'L':
      t.append(w - t.size(), ' ');
      return t;
    case 'R':
      return Text(w - t.size(), ' ') + t;
    default:
      return t;
  }
}

// Each pass adds one "0", so "7" in width 3 goes through "07" to "007". A sign gets no special
// place: "-5" in width 4 becomes "00-5".
Text ZeroPad(const Text& text, int width) {
  Text t = CutAndTrim(text, width);
  while (static_cast<int>(t.size()) < width) t = CutAndTrim("0" + t, width);
  return t;
}

int32_t ParseDecimal(const Text& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int64_t value = 0;
  bool any = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    any = true;
    value = value * 10 + (text[i] - '0');
    // The limit lets 2147483648 itself pass, because with a minus sign it is the lowest 32-bit
    // value; without one the range test after the loop turns it into 0.
    if (value > int64_t{1} << 31) return 0;  // cannot fit: taken as 0 rather than overflowing
  }
  if (!any) return 0;
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return 0;
  return static_cast<int32_t>(value);
}

}  // namespace game
