// The sprite layer: the game's retained drawing list. Every moving or animated picture is a
// sprite in the one global list SpriteList, drawn in list order by sprite::DrawAll: descending
// depth, and creation order among equal depths (every game sprite has depth 0, so a later sprite is
// drawn over an earlier one). Free takes a sprite off the list and drops its image; the object
// itself stays valid for every other holder of a reference.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "game/records.h"
#include "platform/display/display.h"

namespace game {

// A picture or animation strip of the display layer, shared by every sprite that shows it.
using Image = display::ImagePtr;

class sprite {
 public:
  // Fields, in the record's order.
  int32_t key = 0;
  int32_t depth = 0;
  int32_t flipped = 0;  // 1 = drawn mirrored left to right
  Image image;          // none = nothing is drawn
  int32_t frame = 0;
  float blend = 3;  // 1 masked, 2 solid, 3 alpha, 4 light, 5 shade
  float red = 255, green = 255, blue = 255;
  float alpha = 1.0f;
  float x = 0, y = 0;
  float rotation = 0;
  float scaleX = 1.0f, scaleY = 1.0f;
  int32_t hidden = 0;
  float motionValue = 0;
  float dx = 0, dy = 0;
  int32_t angle = 0;
  float speed = 0;
  Text name;
  int32_t scrollX = 1, scrollY = 1;
  int32_t imageWidth = 0;  // width at creation; the offset of a mirrored draw

  // ---- Type functions ----
  // A new sprite on image (the image's handle moves to its centre), appended to SpriteList and
  // placed by depth.
  static SpritePtr Create(const Image& image, int32_t depth, int32_t key);
  // Create, then ZeroHandle: the form every game sprite is made in.
  static SpritePtr CreateAtTopLeft(const Image& image);
  static void FreeAll();
  static int Count();
  static void DrawAll();
  static int CompareDepth(const SpritePtr& a, const SpritePtr& b);
  static void ScrollAll(float dx, float dy);
  static void MoveByKey(int32_t key, float dx, float dy);
  static void ShowByKey(int32_t key);
  static void HideByKey(int32_t key);
  static void SetAlphaByKey(int32_t key, float alpha);
  static void WrapY(const SpritePtr& s);
  static void WrapY(sprite& s);

  // ---- Operations on one sprite ----
  void SetImage(const Image& image);
  void MidHandle();
  void ZeroHandle();
  int Free();
  void SetName(const Text& text);
  void SetFrame(float f);
  void ResetBlend();
  void SetColour(float r, float g, float b);
  void SetAlpha(float a);
  void SetPosition(float x, float y);
  void SetX(float v);
  void SetY(float v);
  void SetRotation(float degrees);
  void SetScale(float sx, float sy);
  void SetScaleX(float v);
  void SetScaleY(float v);
  void SetMotion(float speed, float angle, float value);
  void SetMotionValue(float v);
  void SetSpeed(float s);
  void SetAngle(float a);
  int GetDepth() const;
  Image GetImage() const;
  float GetFrame() const;
  int GetBlend() const;
  float GetRed() const;
  float GetGreen() const;
  float GetBlue() const;
  float GetAlpha() const;
  float GetX() const;
  float GetY() const;
  float GetRotation() const;
  float GetScaleX() const;
  float GetScaleY() const;
  float GetWidth() const;
  float GetHeight() const;
  int IsHidden() const;
  void Move(float dx, float dy);
  void Turn(float degrees);
  void Show();
  void Hide();
  void Draw() const;

  bool IsNull() const;
};

// The drawing list, head first.
extern std::list<SpritePtr> SpriteList;

}  // namespace game
