/*
 * Checks small helpers for fitting text, comparing rectangles, reading numbers and easing values,
 * mainly through tables of inputs and expected results. The helpers are called directly with plain
 * values, so no display or file is needed. In the table loops a failed check prints its inputs,
 * which identifies the row.
 */
#include <gtest/gtest.h>

#include "game/text.h"
#include "game/util.h"

namespace game {
namespace {

struct JustifyCase {
  Text text;
  int width;
  Text align;
  Text expected;
};

TEST(Justify, FitsTextIntoWidthByAlignment) {
  // The text is cut to the width, trimmed, then padded: "  ab  " at width 4 becomes "  ab", "ab"
  // and finally " ab ". Only the first letter of align counts, so "Center" works as C, and an
  // unknown or empty align returns the trimmed text without padding.
  const JustifyCase cases[] = {
      {"ab", 5, "C", " ab  "},
      {"  ab  ", 4, "c", " ab "},  // cut to width, then trimmed, align letter upper-cased
      {"abcdefghij", 8, "C", "abcdefgh"},
      {"ab", 5, "L", "ab   "},
      {"ab", 5, "R", "   ab"},
      {"ab", 5, "X", "ab"},
      {"ab", 8, "C", "   ab   "},   // a two-letter name: three blanks before, three after
      {"abc", 8, "C", "  abc   "},  // three letters: two before, three after
      {"", 8, "C", "        "},
      {"\t x \r\n", 3, "C", " x "},
      {"ab", 5, "", "ab"},
      {"abc", 3, "C", "abc"},
      {"ab", 0, "C", ""},
      {"ab", -3, "C", ""},
      {"Guest", 8, "Center", " Guest  "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Justify(c.text, c.width, c.align), c.expected)
        << "[" << c.text << "] width " << c.width << " align " << c.align;
  }
}

TEST(ZeroPad, PadsWithLeadingZerosAndKeepsFirstCharacters) {
  // The text is trimmed first, so " 5 " at width 3 gives "005". A minus sign counts as an ordinary
  // character, which puts the zero before it in "0-5".
  const struct {
    Text text;
    int width;
    Text expected;
  } cases[] = {
      {"7", 2, "07"}, {"123", 2, "12"}, {" 5 ", 3, "005"}, {"-5", 3, "0-5"},
      {"", 2, "00"},  {"9", 0, ""},     {"42", 2, "42"},   {"5", -1, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ZeroPad(c.text, c.width), c.expected) << "[" << c.text << "] width " << c.width;
  }
}

TEST(RectsOverlap, TouchingEdgesOverlap) {
  // Edges are compared inclusively: 0 + 16 reaches a left edge at 16 but not one at 17. In the
  // last row 2147483600 + 100 passes the largest 32-bit value by 53, so that sum must not be
  // formed in a plain int.
  const struct {
    int x1, y1, w1, h1, x2, y2, w2, h2, expected;
  } cases[] = {
      {0, 0, 16, 16, 16, 16, 8, 8, 1},  // corners touch
      {0, 0, 16, 16, 17, 0, 8, 8, 0},   // one pixel apart
      {0, 0, 16, 16, 16, 0, 8, 8, 1},   // right edge touches left edge
      {20, 0, 4, 4, 0, 0, 20, 4, 1},    // left edge touches right edge
      {21, 0, 4, 4, 0, 0, 20, 4, 0},
      {0, 0, 4, 4, 0, 5, 4, 4, 0},    // below
      {0, 9, 4, 4, 0, 0, 4, 4, 0},    // above
      {5, 5, 2, 2, 0, 0, 20, 20, 1},  // inside
      {0, 0, 20, 20, 5, 5, 2, 2, 1},  // contains
      {-10, -10, 5, 5, -5, -5, 1, 1, 1},
      {2147483600, 0, 100, 4, 0, 0, 4, 4, 0},  // no overflow at the edge of the integer range
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RectsOverlap(c.x1, c.y1, c.w1, c.h1, c.x2, c.y2, c.w2, c.h2), c.expected)
        << c.x1 << "," << c.y1 << " " << c.w1 << "x" << c.h1 << " vs " << c.x2 << "," << c.y2 << " " << c.w2
        << "x" << c.h2;
  }
}

TEST(ParseDecimal, ReadsLeadingIntegerSafely) {
  // A value outside the 32-bit range gives 0 instead of the nearest limit, as 2147483648 shows.
  // The range is judged by value, not by length, so 42 behind thirty zeros is still read.
  const struct {
    Text text;
    int32_t expected;
  } cases[] = {
      {"12", 12},
      {"  7abc", 7},
      {"-3", -3},
      {"+4", 4},
      {"", 0},
      {"abc", 0},
      {"-", 0},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", 0},
      {"99999999999999999999999999999999", 0},
      {"00000000000000000000000000000042", 42},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseDecimal(c.text), c.expected) << "[" << c.text << "]";
}

TEST(Approach, SnapsSmallResultsToZero) {
  // Each call moves by the gap divided by the divisor: 0.5 - 0.5 / 100 = 0.495. From 0.005 half
  // the gap leaves 0.0025, which is small enough to become exactly 0, so the approach comes to an
  // end.
  EXPECT_FLOAT_EQ(Approach(0.5f, 0, 100), 0.495f);
  EXPECT_EQ(Approach(0.005f, 0, 2), 0.0f);
  EXPECT_FLOAT_EQ(Approach(10, 20, 2), 15.0f);
}

TEST(ApproachAngle, TakesTheShorterWayRound) {
  // From 170 to -170 the short way is 20 degrees across 180, so half of it gives 180, not 0. The
  // opposite direction gives -180: the result keeps the sign of the side it came from.
  const struct {
    float current, target, divisor, expected;
  } cases[] = {
      {170, -170, 2, 180}, {10, 20, 1, 20}, {-170, 170, 2, -180}, {20, 10, 2, 15}, {0, 0, 3, 0},
  };
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(ApproachAngle(c.current, c.target, c.divisor), c.expected)
        << c.current << " -> " << c.target;
}

TEST(Distance, TruncatesTowardZero) {
  EXPECT_EQ(Distance(0, 0, 3, 4), 5);
  // The root of 2 is about 1.41 and is cut to 1.
  EXPECT_EQ(Distance(0, 0, 1, 1), 1);
  EXPECT_EQ(Distance(5, 5, 5, 5), 0);
}

}  // namespace
}  // namespace game
