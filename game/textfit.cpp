// Text fitting and the numeric helpers of the toolkit (no drawing).
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "game/text.h"

namespace game {

Text TrimText(const Text& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) < 33) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) < 33) --end;
  return text.substr(begin, end - begin);
}

namespace {
Text CutAndTrim(const Text& text, int width) {
  // A width of 0 or less is answered before the cast, which would turn a negative width into a
  // huge size.
  if (width <= 0) return Text();
  return TrimText(text.substr(0, static_cast<std::size_t>(width)));
}
}  // namespace

Text Justify(const Text& text, int width, const Text& align) {
  Text t = CutAndTrim(text, width);
  if (width <= 0) return t;
  const std::size_t w = static_cast<std::size_t>(width);
  if (t.size() == w) return t;
  // An empty align becomes a code that no case matches, so the text stays unpadded. The inner cast
  // is needed because toupper is undefined for negative values other than EOF.
  const char a = align.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(align[0])));
  switch (a) {
    case 'C': {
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
    // Testing after each digit keeps value small, so even a very long row of digits cannot
    // overflow the 64-bit sum.
    if (value > int64_t{1} << 31) return 0;  // cannot fit: taken as 0 rather than overflowing
  }
  if (!any) return 0;
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return 0;
  return static_cast<int32_t>(value);
}

int UtilType::RectsOverlap(int x1, int y1, int w1, int h1, int x2, int y2, int w2, int h2) {
  // 64-bit sums so that extreme coordinates cannot overflow.
  const int64_t ax = x1, ay = y1, bx = x2, by = y2;
  // Strict comparisons make touching edges count: x 0 with width 10 against x 10 gives 10 < 10,
  // which is false, so the rectangles overlap.
  if (ax > bx + w2 || ax + w1 < bx || ay > by + h2 || ay + h1 < by) return 0;
  return 1;
}

float Approach(float current, float target, float divisor) {
  float r = current + (target - current) / divisor;
  // The snap looks at the result, not the target, so a decay towards 0 comes to an end: 0.012
  // halved gives 0.006 and becomes 0.
  if (r > -0.01f && r < 0.01f) r = 0;
  return r;
}

// From 170 to -170 with divisor 10, d is 340, so the way through 180 is shorter: r = 170 + 20 / 10
// = 172. One wrap by 360 is enough while both angles lie in -180 to 180 and the divisor is at
// least 1.
float ApproachAngle(float current, float target, float divisor) {
  const float d = std::fabs(target - current);
  float r;
  if (target > current) {
    if (d <= 180) {
      r = current + d / divisor;
      if (r > 180) r -= 360;
    } else {
      r = current - (360 - d) / divisor;
      if (r < -180) r += 360;
    }
  } else {
    if (d <= 180) {
      r = current - d / divisor;
      if (r < -180) r += 360;
    } else {
      r = current + (360 - d) / divisor;
      if (r > 180) r -= 360;
    }
  }
  return r;
}

int Distance(float x1, float y1, float x2, float y2) {
  const double dx = static_cast<double>(x2) - x1, dy = static_cast<double>(y2) - y1;
  return static_cast<int>(std::sqrt(dx * dx + dy * dy));
}

// Does not return; std::exit still runs the exit handlers and the destructors of static objects.
void FatalError(const Text& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  std::exit(-1);
}

}  // namespace game
