// Exports of the splines. Handles name live splines only; an unknown or destroyed handle is
// ignored like 0.
#include "multiplayer/frame.h"
#include "multiplayer/spline.h"

using namespace zrv;

ZRV_API int32_t ZRV_SplineCreate(int32_t points, float range, float step) {
  // The value returned is the handle that the other spline exports look up.
  return SplineCreateHandle(points, range, step);
}

ZRV_API int32_t ZRV_SplineSetKnot(int32_t spline, int32_t index, float x, float y, float z) {
  // The knot index is not checked here; SetKnot receives it unchanged. The result is 0 even for an
  // unknown handle.
  if (auto s = FindSpline(spline)) s->SetKnot(index, x, y, z);
  return 0;
}

ZRV_API int32_t ZRV_SplineCalculate(int32_t spline) {
  if (auto s = FindSpline(spline)) s->Calculate();
  return 0;
}

ZRV_API float ZRV_SplineGetX(int32_t spline, float t) {
  auto s = FindSpline(spline);
  // SampleIndex turns t into a sample number first. An unknown handle gives 0.0, which looks the
  // same as a real coordinate of 0.
  return s ? s->GetX(s->SampleIndex(t)) : 0.0f;
}

ZRV_API float ZRV_SplineGetY(int32_t spline, float t) {
  auto s = FindSpline(spline);
  return s ? s->GetY(s->SampleIndex(t)) : 0.0f;
}

ZRV_API float ZRV_SplineGetZ(int32_t spline, float t) {
  auto s = FindSpline(spline);
  return s ? s->GetZ(s->SampleIndex(t)) : 0.0f;
}

ZRV_API int32_t ZRV_SplineDestroy(int32_t spline) {
  DestroySpline(spline);
  return 0;
}
