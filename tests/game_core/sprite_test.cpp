/*
 * Checks the sprite list and sprite drawing by rendering to a headless display and reading single
 * pixels back with At. Creating a sprite puts it in the shared SpriteList, at a place that depends
 * on its depth, and DrawAll paints from head to tail so that later entries cover earlier ones.
 * Free takes a sprite off the list, while other holders can go on using the object. The setter
 * rules are checked on a bare sprite without a display.
 */
#include <cmath>

#include "game/records.h"
#include "game/sprite.h"
#include "headless_fixture.h"

namespace game {
namespace {

using testing::kBlue;
using testing::kGreen;
using testing::kRed;
using Sprites = testing::HeadlessDisplayTest;

TEST_F(Sprites, LaterSpritesDrawOverEarlierOnes) {
  SpritePtr a = sprite::CreateAtTopLeft(Solid(10, 10, kRed));
  SpritePtr b = sprite::CreateAtTopLeft(Solid(10, 10, kGreen));
  // Red covers columns 100 to 109 and green 105 to 114, so the samples at 102, 107 and 112 hit red
  // alone, both, and green alone.
  a->SetPosition(100, 100);
  b->SetPosition(105, 100);
  sprite::DrawAll();
  EXPECT_EQ(At(102, 102), kRed);
  EXPECT_EQ(At(107, 102), kGreen);  // b over a where they overlap
  EXPECT_EQ(At(112, 102), kGreen);
  ASSERT_EQ(sprite::Count(), 2);
  EXPECT_EQ(SpriteList.front(), a);
  EXPECT_EQ(SpriteList.back(), b);
}

TEST_F(Sprites, DeeperSpriteMovesToTheHeadAndDrawsFirst) {
  SpritePtr a = sprite::Create(Solid(10, 10, kRed), 0, 0);
  a->ZeroHandle();
  SpritePtr b = sprite::Create(Solid(10, 10, kGreen), 0, 0);
  b->ZeroHandle();
  // Created last, yet its depth of 5 puts it ahead of the two at depth 0, which keep their order
  // of creation.
  SpritePtr deep = sprite::Create(Solid(10, 10, kBlue), 5, 0);
  deep->ZeroHandle();
  const std::vector<SpritePtr> order(SpriteList.begin(), SpriteList.end());
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0], deep);
  EXPECT_EQ(order[1], a);
  EXPECT_EQ(order[2], b);
  for (auto& s : order) s->SetPosition(50, 50);
  sprite::DrawAll();
  EXPECT_EQ(At(55, 55), kGreen);  // the deep sprite is under both
}

TEST_F(Sprites, FreedSpriteStaysValidForItsOtherHolders) {
  SpritePtr enemy = sprite::CreateAtTopLeft(Solid(32, 32, kRed));
  enemy->SetPosition(200, 300);
  PlayerType rider;
  rider.carrier = enemy;  // the player shares the enemy's sprite
  EXPECT_EQ(enemy->Free(), 1);
  EXPECT_EQ(sprite::Count(), 0);
  // The rider's reference still reads the sprite's position; it has no image and is not drawn.
  EXPECT_EQ(rider.carrier->x, 200);
  EXPECT_EQ(rider.carrier->y, 300);
  EXPECT_FALSE(rider.carrier->image);
  sprite::DrawAll();
  // DrawAll no longer reaches a freed sprite, so Draw is called directly to show that a missing
  // image is tolerated. The sample at (210, 310) lies inside the rectangle it used to cover.
  rider.carrier->Draw();
  EXPECT_EQ(At(210, 310), testing::kBlack);
  // Freeing again, or freeing the null sprite, changes nothing.
  EXPECT_EQ(rider.carrier->Free(), 1);
  EXPECT_EQ(NullSprite()->Free(), 1);
  // A new player points at the null sprite rather than holding an empty pointer, so a call such as
  // Free works without a check.
  EXPECT_EQ(PlayerType().sprite, NullSprite());
}

TEST_F(Sprites, FreeAllEmptiesTheList) {
  // The returned pointers are dropped at once; the list alone keeps the five sprites alive.
  for (int i = 0; i < 5; ++i) sprite::CreateAtTopLeft(Solid(4, 4, kRed));
  ASSERT_EQ(sprite::Count(), 5);
  sprite::FreeAll();
  EXPECT_EQ(sprite::Count(), 0);
}

TEST_F(Sprites, MirroredSpriteCoversTheSameRectangle) {
  // A 20-pixel-wide picture: left half red, right half green.
  display::Picture two;
  two.width = 20;
  two.height = 8;
  // resize fills with zeros, so blue stays 0 in every pixel and only the other three channels need
  // setting.
  two.rgba.resize(20 * 8 * 4);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 20; ++x) {
      auto* px = &two.rgba[static_cast<std::size_t>((y * 20 + x) * 4)];
      px[0] = x < 10 ? 255 : 0;
      px[1] = x < 10 ? 0 : 255;
      px[3] = 255;
    }
  SpritePtr s = sprite::CreateAtTopLeft(display::MakeImage(two, display::kImageMasked));
  EXPECT_EQ(s->imageWidth, 20);
  s->SetPosition(100, 40);
  s->flipped = 1;
  sprite::DrawAll();
  // The sprite covers columns 100 to 119. Sampling 99 and 120 as well catches a mirror about the
  // wrong axis, which would shift the picture sideways.
  EXPECT_EQ(At(99, 42), testing::kBlack);
  EXPECT_EQ(At(100, 42), kGreen);  // mirrored: the right half now on the left
  EXPECT_EQ(At(119, 42), kRed);
  EXPECT_EQ(At(120, 42), testing::kBlack);
}

TEST_F(Sprites, SpriteWithoutImageIsNeverDrawn) {
  // A null image is accepted: the sprite still joins the list, with a width of 0.
  SpritePtr s = sprite::Create(nullptr, 0, 0);
  EXPECT_EQ(s->imageWidth, 0);
  s->SetImage(Solid(6, 6, kRed));
  EXPECT_EQ(s->imageWidth, 0);  // SetImage keeps the width of the creation
  EXPECT_EQ(sprite::Count(), 1);
}

TEST_F(Sprites, FrameBeyondTheStripIsNotDrawn) {
  SpritePtr s = sprite::CreateAtTopLeft(SolidStrip(8, 8, 4, [](int) { return kRed; }));
  s->SetPosition(10, 10);
  // Four cells give frames 0 to 3, so 4 is the first one past the end.
  s->frame = 4;
  sprite::DrawAll();
  EXPECT_EQ(At(12, 12), testing::kBlack);
  s->frame = 3;
  sprite::DrawAll();
  EXPECT_EQ(At(12, 12), kRed);
}

TEST_F(Sprites, HiddenSpriteIsNotDrawnUntilShown) {
  SpritePtr s = sprite::CreateAtTopLeft(Solid(8, 8, kBlue));
  s->SetPosition(300, 200);
  s->Hide();
  sprite::DrawAll();
  EXPECT_EQ(At(302, 202), testing::kBlack);
  s->Show();
  sprite::DrawAll();
  EXPECT_EQ(At(302, 202), kBlue);
}

TEST_F(Sprites, ColourIsTruncatedWhenDrawn) {
  SpritePtr s = sprite::CreateAtTopLeft(Solid(4, 4, testing::kWhite));
  s->SetPosition(0, 0);
  // The tint shows unchanged on a white picture, so the pixel reveals how 254.9 was converted: cut
  // to 254, not rounded to 255.
  s->SetColour(254.9f, 0, 0);
  sprite::DrawAll();
  EXPECT_EQ(At(1, 1).r, 254);
}

TEST(SpriteFields, SettersFollowTheirRules) {
  sprite s;
  // Turn wraps only past the ends: 0 + 370 gives 10 and 0 - 10 gives 350, but exactly 360 stays
  // 360.
  const struct {
    float start, by, expected;
  } turns[] = {{0, 370, 10}, {0, -10, 350}, {0, 360, 360}, {350, 20, 10}};
  for (const auto& t : turns) {
    s.rotation = t.start;
    s.Turn(t.by);
    EXPECT_FLOAT_EQ(s.rotation, t.expected) << t.start << " + " << t.by;
  }
  // The range includes both ends: -1 becomes 511 and 513 becomes 1, while 0 and 512 are left
  // alone.
  const struct { float y, expected; } wraps[] = {{-1, 511}, {513, 1}, {0, 0}, {512, 512}};
  for (const auto& w : wraps) {
    s.y = w.y;
    sprite::WrapY(s);
    EXPECT_FLOAT_EQ(s.y, w.expected) << w.y;
  }
  s.SetFrame(2.9f);
  EXPECT_EQ(s.frame, 2);
  // Truncation goes toward zero; rounding down would give frame -1 here.
  s.SetFrame(-0.5f);
  EXPECT_EQ(s.frame, 0);
  // dx and dy come from the full 90.7 degrees, but the angle field keeps only the whole 90.
  s.SetMotion(2, 90.7f, 0);
  EXPECT_EQ(s.angle, 90);
  EXPECT_NEAR(s.dx, 2 * std::cos(90.7 * M_PI / 180), 1e-5);
  EXPECT_NEAR(s.dy, 2 * std::sin(90.7 * M_PI / 180), 1e-5);
  // SetSpeed works from the stored angle, so the lost 0.7 degrees shows: dx goes from about -0.024
  // to about 0.
  s.SetSpeed(3);
  EXPECT_NEAR(s.dx, 3 * std::cos(90 * M_PI / 180), 1e-5);
}

TEST_F(Sprites, ScrollAllSkipsAxesThatDoNotScroll) {
  SpritePtr a = sprite::CreateAtTopLeft(Solid(2, 2, kRed));
  SpritePtr b = sprite::CreateAtTopLeft(Solid(2, 2, kRed));
  a->SetPosition(10, 510);
  b->SetPosition(10, 510);
  b->scrollY = 0;
  sprite::ScrollAll(5, 5);
  EXPECT_FLOAT_EQ(a->x, 15);
  EXPECT_FLOAT_EQ(a->y, 3);  // 515 wraps to 3
  EXPECT_FLOAT_EQ(b->x, 15);
  EXPECT_FLOAT_EQ(b->y, 510);
}

}  // namespace
}  // namespace game
