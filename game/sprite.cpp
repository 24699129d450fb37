/*
 * Keeps the game's sprites in one shared list and draws them from it. Create appends a sprite and
 * sorts at once, so DrawAll only has to walk the list; the scroll and by-key functions walk the
 * same list and change fields in place. The setters store values that reach the display when Draw
 * runs, except for the handle, which is set on the image itself and so is shared by the sprites
 * that show it. Sorting happens only in Create, so a depth written later takes effect at the next
 * Create.
 */
#include "game/sprite.h"

#include <cmath>
#include <iterator>
#include <vector>

namespace game {

std::list<SpritePtr> SpriteList;

namespace {

constexpr float kDegrees = 3.14159265358979323846f / 180.0f;

int32_t Int(float v) { return static_cast<int32_t>(v); }  // truncates toward zero

// Passes of adjacent exchanges from the head, each ending where the previous one last exchanged,
// until a pass exchanges nothing. Equal depths are never exchanged, so creation order holds among
// them and the list ends in descending depth.
void SortByDepth() {
  if (SpriteList.size() < 2) return;
  auto end = SpriteList.end();
  bool exchanged = true;
  while (exchanged) {
    exchanged = false;
    auto lastExchange = SpriteList.begin();
    for (auto it = SpriteList.begin(); std::next(it) != end && std::next(it) != SpriteList.end(); ++it) {
      auto next = std::next(it);
      if (sprite::CompareDepth(*it, *next) == 1) {
        // The pointers change places, not the list nodes, so it, next and end stay valid. With
        // depths 5, 0, 3 the first pass gives 5, 3, 0 and the second, which stops before the last
        // node, exchanges nothing.
        std::swap(*it, *next);
        exchanged = true;
        lastExchange = next;
      }
    }
    end = lastExchange;
    if (end == SpriteList.begin()) break;
  }
}

}  // namespace

bool sprite::IsNull() const { return this == NullSprite().get(); }

SpritePtr sprite::Create(const Image& image, int32_t depth, int32_t key) {
  auto s = std::make_shared<sprite>();
  s->image = image;
  s->MidHandle();
  s->blend = 3;
  s->alpha = 1.0f;
  s->red = s->green = s->blue = 255;
  s->scaleX = s->scaleY = 1.0f;
  s->depth = depth;
  s->motionValue = 0;
  s->key = key;
  s->imageWidth = image ? display::ImageWidth(image) : 0;
  SpriteList.push_back(s);
  SortByDepth();
  return s;
}

SpritePtr sprite::CreateAtTopLeft(const Image& image) {
  SpritePtr s = Create(image, 0, 0);
  s->ZeroHandle();
  return s;
}

void sprite::FreeAll() {
  // Free unlinks from the list, so walk a copy.
  const std::vector<SpritePtr> all(SpriteList.begin(), SpriteList.end());
  for (const SpritePtr& s : all) s->Free();
}

int sprite::Count() { return static_cast<int>(SpriteList.size()); }

void sprite::DrawAll() {
  for (const SpritePtr& s : SpriteList) s->Draw();
}

// Gives 1 when a belongs behind b in the list. The comparison is strict, which is what keeps equal
// depths in creation order.
int sprite::CompareDepth(const SpritePtr& a, const SpritePtr& b) { return a->depth < b->depth ? 1 : 0; }

// Corrects by one height of 512 at most: -3 becomes 509 and 515 becomes 3, while 0 and 512 both
// stay as they are.
void sprite::WrapY(sprite& s) {
  if (s.y < 0)
    s.y += 512;
  else if (s.y > 512)
    s.y -= 512;
}
void sprite::WrapY(const SpritePtr& s) {
  if (s) WrapY(*s);
}

// Only y wraps; x runs on without limit. scrollX and scrollY let a sprite opt out of either
// direction.
void sprite::ScrollAll(float dx, float dy) {
  for (const SpritePtr& s : SpriteList) {
    if (s->scrollX) s->x += dx;
    if (s->scrollY) {
      s->y += dy;
      WrapY(*s);
    }
  }
}

// Matches on key alone and does not wrap y. Sprites from CreateAtTopLeft start with key 0, so key
// 0 addresses them together.
void sprite::MoveByKey(int32_t key, float dx, float dy) {
  for (const SpritePtr& s : SpriteList)
    if (s->key == key) {
      s->x += dx;
      s->y += dy;
    }
}
void sprite::ShowByKey(int32_t key) {
  for (const SpritePtr& s : SpriteList)
    if (s->key == key) s->hidden = 0;
}
void sprite::HideByKey(int32_t key) {
  for (const SpritePtr& s : SpriteList)
    if (s->key == key) s->hidden = 1;
}
void sprite::SetAlphaByKey(int32_t key, float a) {
  for (const SpritePtr& s : SpriteList)
    if (s->key == key) s->alpha = a;
}

// Centres the handle again, so a sprite placed by its top-left corner needs ZeroHandle afterwards.
// imageWidth keeps the width of the image given to Create.
void sprite::SetImage(const Image& img) {
  image = img;
  MidHandle();
}

void sprite::MidHandle() {
  if (image) display::SetImageHandle(image, display::ImageWidth(image) / 2, display::ImageHeight(image) / 2);
}

void sprite::ZeroHandle() {
  if (image) display::SetImageHandle(image, 0, 0);
}

// The shared null sprite is left untouched. For others a second call finds nothing to unlink and
// still returns 1.
int sprite::Free() {
  if (IsNull()) return 1;
  image = Image();
  for (auto it = SpriteList.begin(); it != SpriteList.end(); ++it) {
    if (it->get() == this) {
      // The list may hold the last reference, in which case this object ends here; no member may
      // be used after the erase.
      SpriteList.erase(it);
      break;
    }
  }
  return 1;
}

void sprite::SetName(const Text& text) { name = text; }
void sprite::SetFrame(float f) { frame = Int(f); }
void sprite::ResetBlend() { blend = 3; }
void sprite::SetColour(float r, float g, float b) {
  red = r;
  green = g;
  blue = b;
}
void sprite::SetAlpha(float a) { alpha = a; }
void sprite::SetPosition(float nx, float ny) {
  x = nx;
  y = ny;
}
void sprite::SetX(float v) { x = v; }
void sprite::SetY(float v) { y = v; }
void sprite::SetRotation(float degrees) { rotation = degrees; }
void sprite::SetScale(float sx, float sy) {
  scaleX = sx;
  scaleY = sy;
}
void sprite::SetScaleX(float v) { scaleX = v; }
void sprite::SetScaleY(float v) { scaleY = v; }
// The step is worked out from the full angle, but only its whole degrees are stored: after 45.7, a
// later SetSpeed computes dx and dy from 45.
void sprite::SetMotion(float s, float a, float value) {
  motionValue = value;
  angle = Int(a);
  speed = s;
  dx = s * std::cos(a * kDegrees);
  dy = s * std::sin(a * kDegrees);
}
void sprite::SetMotionValue(float v) { motionValue = v; }
void sprite::SetSpeed(float s) {
  speed = s;
  dx = s * std::cos(static_cast<float>(angle) * kDegrees);
  dy = s * std::sin(static_cast<float>(angle) * kDegrees);
}
void sprite::SetAngle(float a) {
  angle = Int(a);
  dx = speed * std::cos(static_cast<float>(angle) * kDegrees);
  dy = speed * std::sin(static_cast<float>(angle) * kDegrees);
}
int sprite::GetDepth() const { return depth; }
Image sprite::GetImage() const { return image; }
float sprite::GetFrame() const { return static_cast<float>(frame); }
int sprite::GetBlend() const { return Int(blend); }
float sprite::GetRed() const { return red; }
float sprite::GetGreen() const { return green; }
float sprite::GetBlue() const { return blue; }
float sprite::GetAlpha() const { return alpha; }
float sprite::GetX() const { return x; }
float sprite::GetY() const { return y; }
float sprite::GetRotation() const { return rotation; }
float sprite::GetScaleX() const { return scaleX; }
float sprite::GetScaleY() const { return scaleY; }
float sprite::GetWidth() const {
  return image ? static_cast<float>(display::ImageWidth(image)) * scaleX : 0.0f;
}
float sprite::GetHeight() const {
  return image ? static_cast<float>(display::ImageHeight(image)) * scaleY : 0.0f;
}
int sprite::IsHidden() const { return hidden; }
void sprite::Move(float mx, float my) {
  x += mx;
  y += my;
}
// Corrects by a single turn, so degrees should stay within one revolution: 350 turned by 20 gives
// 10. Exactly 360 is kept.
void sprite::Turn(float degrees) {
  rotation += degrees;
  if (rotation > 360)
    rotation -= 360;
  else if (rotation < 0)
    rotation += 360;
}
void sprite::Show() { hidden = 0; }
void sprite::Hide() { hidden = 1; }

void sprite::Draw() const {
  if (hidden != 0 || !image) return;
  display::SetColour(Int(red), Int(green), Int(blue));
  display::SetRotation(rotation);
  display::SetBlend(Int(blend));
  display::SetAlpha(alpha);
  // A negative x scale draws leftwards from the handle, so the position moves right by the image
  // width. With the handle at 0, scale 1, x 100 and width 32, drawing runs from 132 back to 100.
  if (flipped == 1) {
    display::SetScale(-scaleX, scaleY);
    display::DrawImage(image, x + static_cast<float>(imageWidth), y, frame);
  } else {
    display::SetScale(scaleX, scaleY);
    display::DrawImage(image, x, y, frame);
  }
}

}  // namespace game
