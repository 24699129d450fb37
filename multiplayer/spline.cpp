// Splines: a clamped uniform B-spline evaluated with the Cox-de Boor recursion into a table of
// samples kept, with the control points and the knot vector, in one DataBlock.
#include "multiplayer/spline.h"

#include <cmath>
#include <new>
#include <string>

#include "multiplayer/errors.h"
#include "multiplayer/frame.h"

namespace zrv {

namespace {

// Field indexes of the spline's DataBlock.
constexpr int32_t kKnots = 0;
// These numbers follow the order of the fields in the descriptor that Create builds, from Knots
// (0) to oZ (6); change both together.
constexpr int32_t kInX = 1;
constexpr int32_t kInY = 2;
constexpr int32_t kInZ = 3;
constexpr int32_t kOutX = 4;
constexpr int32_t kOutY = 5;
constexpr int32_t kOutZ = 6;

// The table is not destroyed at exit, so no spline destructor, which needs the frame's lock, runs
// during static destruction.
HandleTable<Spline>& splines() {
  static HandleTable<Spline>* const table = new HandleTable<Spline>;
  return *table;
}

}  // namespace

int64_t Spline::SampleCountFor(float range, float step) {
  if (!std::isfinite(range) || !std::isfinite(step) || step <= 0.0f || range < 0.0f) return -1;
  const float samples = range / step + 1.0f;
  // Bounding the float first keeps the cast below in range. Range 6 with step 4 gives 2.5 and so 2
  // samples; range 10 with step 4 gives 3.5 and so 4.
  if (!std::isfinite(samples) || samples > static_cast<float>(kMaxSplineSamples) + 1.0f) return -1;
  return static_cast<int64_t>(std::nearbyint(static_cast<double>(samples)));
}

std::shared_ptr<Spline> Spline::Create(int32_t points, float range, float step, int32_t order) {
  LockGuard lock(frame().SplineLock);
  if (points <= 2) return nullptr;
  // A spline whose sample table would be empty, meaningless or huge is not created.
  const int64_t samples = SampleCountFor(range, step);
  if (samples < 2 || samples > kMaxSplineSamples) return nullptr;
  if (points > kMaxSplinePoints || order < 1 || order > 8) return nullptr;

  std::shared_ptr<Spline> spline;
  if (AllocationAllowed()) {
    try {
      spline.reset(new Spline);
    } catch (...) {
      spline.reset();
    }
  }
  if (!spline) {
    RaiseError(kErrSplineCreate);
    return nullptr;
  }
  spline->points_ = points;
  spline->order_ = order;
  spline->range_ = range;
  spline->step_ = step;
  // A B-spline needs points + order knots: 5 points of order 3 take 8.
  spline->knotCount_ = points + order;
  spline->sampleCount_ = static_cast<int32_t>(samples);

  const std::string n = std::to_string(points);
  const std::string m = std::to_string(samples);
  const std::string descriptor = "Knots.l.[" + std::to_string(spline->knotCount_) + "]|iX.f.[" + n +
                                 "]|iY.f.[" + n + "]|iZ.f.[" + n + "]|oX.f.[" + m + "]|oY.f.[" + m +
                                 "]|oZ.f.[" + m + "]";
  spline->data_ = DataBlock::Create(descriptor);
  // Dropping the spline here runs its destructor, which takes SplineLock again on this thread, so
  // the lock has to be recursive.
  if (!spline->data_) return nullptr;
  return spline;
}

Spline::~Spline() {
  LockGuard lock(frame().SplineLock);
  if (data_) data_->Free();
}

// Changes only the control point; the samples keep their old values until Calculate runs.
void Spline::SetKnot(int32_t index, float x, float y, float z) {
  // An index outside the control points leaves the accessor at element 0.
  const int32_t element = index >= 0 && index < points_ ? index : 0;
  data_->WriteFloat(kInX, x, element);
  data_->WriteFloat(kInY, y, element);
  data_->WriteFloat(kInZ, z, element);
}

// The weight of control point k at v, built from two weights of the next lower order. The highest
// knot read is k + order, which for the last point is knotCount_ - 1, the last one there is.
float Spline::Basis(int32_t k, int32_t order, float v) const {
  const int32_t a = data_->ReadInteger(kKnots, k);
  const int32_t b = data_->ReadInteger(kKnots, k + 1);
  if (order == 1) {
    // The knots are integers, so the whole part of v is enough to find its span: 1.4 lies in the
    // span from 1 to 2.
    const int32_t whole = static_cast<int32_t>(v);  // truncation toward zero
    return a <= whole && whole < b ? 1.0f : 0.0f;
  }
  const int32_t c = data_->ReadInteger(kKnots, k + order - 1);
  const int32_t d = data_->ReadInteger(kKnots, k + order);
  // A term whose denominator is zero is left out.
  float sum = 0.0f;
  if (c != a) {
    sum += (v - static_cast<float>(a)) / static_cast<float>(c - a) * Basis(k, order - 1, v);
  }
  if (d != b) {
    sum += (static_cast<float>(d) - v) / static_cast<float>(d - b) * Basis(k + 1, order - 1, v);
  }
  return sum;
}

// Sums all control points weighted by Basis; those whose weight is 0 at v add nothing.
void Spline::Point(int32_t sample, float v) {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  for (int32_t k = 0; k < points_; ++k) {
    const float b = Basis(k, order_, v);
    x = x + b * data_->ReadFloat(kInX, k);
    y = y + b * data_->ReadFloat(kInY, k);
    z = z + b * data_->ReadFloat(kInZ, k);
  }
  data_->WriteFloat(kOutX, x, sample);
  data_->WriteFloat(kOutY, y, sample);
  data_->WriteFloat(kOutZ, z, sample);
}

// Repeating the end knots `order_` times makes the curve start and end on its outer control
// points. 5 points of order 3 give the knots 0 0 0 1 2 3 3 3. Run it again after any SetKnot.
void Spline::Calculate() {
  const int32_t last = points_ - 1;  // L
  for (int32_t j = 0; j < knotCount_; ++j) {
    int32_t knot;
    if (j < order_) {
      knot = 0;
    } else if (j <= last) {
      knot = j - order_ + 1;
    } else {
      knot = last - order_ + 2;
    }
    data_->WriteInteger(kKnots, knot, j);
  }
  // Spreads the samples over the whole knot range: with a last knot of 3 and 6 samples, v advances
  // by 0.6. Create's minimum of 2 samples keeps the divisor above 0.
  const float interval = static_cast<float>(last - order_ + 2) / static_cast<float>(sampleCount_ - 1);
  float v = 0.0f;
  for (int32_t i = 0; i < sampleCount_; ++i) {
    Point(i, v);
    v = v + interval;  // accumulated, not multiplied
  }
  // At the end of the parameter range every basis function is 0: the curve ends on the last
  // control point.
  data_->WriteFloat(kOutX, data_->ReadFloat(kInX, last), sampleCount_ - 1);
  data_->WriteFloat(kOutY, data_->ReadFloat(kInY, last), sampleCount_ - 1);
  data_->WriteFloat(kOutZ, data_->ReadFloat(kInZ, last), sampleCount_ - 1);
}

float Spline::Sample(int32_t field, int32_t sample) const {
  return data_->ReadFloat(field, sample >= 0 && sample < sampleCount_ ? sample : 0);
}

float Spline::GetX(int32_t sample) const { return Sample(kOutX, sample); }
float Spline::GetY(int32_t sample) const { return Sample(kOutY, sample); }
float Spline::GetZ(int32_t sample) const { return Sample(kOutZ, sample); }

int32_t Spline::SampleIndex(float param) const {
  const float index = param / step_;
  // 2147483520 is the largest float below 2^31, so the cast cannot overflow. With step 0.5,
  // parameter 1.25 gives 2.5 and reads index 2.
  if (!std::isfinite(index) || index > 2147483520.0f || index < -2147483520.0f) return -1;
  return static_cast<int32_t>(std::nearbyint(static_cast<double>(index)));
}

// Handles get order 3, a quadratic curve; 0 means that no spline was made.
int32_t SplineCreateHandle(int32_t points, float range, float step) {
  std::shared_ptr<Spline> spline = Spline::Create(points, range, step, 3);
  if (!spline) return 0;
  return splines().Add(std::move(spline));
}

std::shared_ptr<Spline> FindSpline(int32_t handle) { return splines().Find(handle); }

// Removes only the table's reference: a shared_ptr obtained earlier from FindSpline keeps its
// spline alive.
void DestroySpline(int32_t handle) { splines().Remove(handle); }

}  // namespace zrv
