// Splines: B-spline curves through 3D control points (passing through the first and the last)
// with a clamped uniform integer knot vector, sampled once into a table of evenly spaced points.
#pragma once

#include <cstdint>
#include <memory>

#include "multiplayer/datablock.h"

namespace zrv {

// Largest number of control points and of samples a spline may have.
constexpr int32_t kMaxSplinePoints = 100000;
constexpr int32_t kMaxSplineSamples = 1000000;

class Spline {
 public:
  ~Spline();
  // Sets control point `index` (an index outside 0..points-1 sets point 0).
  void SetKnot(int32_t index, float x, float y, float z);
  // Computes the knot vector and every sample.
  void Calculate();
  // Sample `sample` (outside 0..samples-1 reads sample 0).
  float GetX(int32_t sample) const;
  float GetY(int32_t sample) const;
  float GetZ(int32_t sample) const;

  int32_t points() const { return points_; }
  int32_t order() const { return order_; }
  float range() const { return range_; }
  float step() const { return step_; }
  int32_t knotCount() const { return knotCount_; }
  int32_t sampleCount() const { return sampleCount_; }
  // The sample index a parameter reads: param / step rounded to nearest, halves to even;
  // -1 (meaning sample 0) when it is not finite or leaves the 32-bit range.
  int32_t SampleIndex(float param) const;
  DataBlock* data() const { return data_; }

  // CreateSpline: null for fewer than 3 points, a step that is not above 0, a negative or
  // non-finite range, or a sample count below 2 or above kMaxSplineSamples (nothing raised);
  // raises 91 when the object cannot be allocated. Takes SplineLock.
  static std::shared_ptr<Spline> Create(int32_t points, float range, float step, int32_t order);
  // The sample count for range and step: range / step + 1 rounded halves to even; -1 when it
  // is not meaningful.
  static int64_t SampleCountFor(float range, float step);

 private:
  Spline() = default;
  float Basis(int32_t k, int32_t order, float v) const;
  void Point(int32_t sample, float v);
  float Sample(int32_t field, int32_t sample) const;

  int32_t points_ = 0;
  int32_t order_ = 0;
  float range_ = 0;
  float step_ = 0;
  int32_t knotCount_ = 0;
  int32_t sampleCount_ = 0;
  DataBlock* data_ = nullptr;
};

// The exports' handle table: ZRV_SplineCreate answers a handle, the others look it up.
int32_t SplineCreateHandle(int32_t points, float range, float step);
std::shared_ptr<Spline> FindSpline(int32_t handle);
void DestroySpline(int32_t handle);

}  // namespace zrv
