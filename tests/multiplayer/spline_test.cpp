// Splines: sample counts, knot vectors, known points of the curve, reader indexes, out-of-range
// behaviour, refused parameters and handles.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "multiplayer/errors.h"
#include "multiplayer/frame.h"
#include "multiplayer/spline.h"

namespace zrv {
namespace {

TEST(SplineTest, SampleCountRoundsHalvesToEven) {
  struct Case {
    float range;
    float step;
    int64_t samples;
  };
  const Case cases[] = {{10, 1, 11}, {10, 4, 4}, {9, 2, 6}, {10, 0.5f, 21}, {1, 2, 2}, {5, 2, 4}};
  for (const Case& c : cases) {
    EXPECT_EQ(Spline::SampleCountFor(c.range, c.step), c.samples) << c.range << "/" << c.step;
  }
}

TEST(SplineTest, QuadraticThroughThreePointsHitsKnownPoints) {
  auto spline = Spline::Create(3, 10, 1, 3);
  ASSERT_TRUE(spline);
  // The knot count is the number of points plus the last argument of Create, here 3 + 3.
  EXPECT_EQ(spline->knotCount(), 6);
  EXPECT_EQ(spline->sampleCount(), 11);
  spline->SetKnot(0, 0, 0, 0);
  spline->SetKnot(1, 10, 0, 0);
  spline->SetKnot(2, 10, 10, 0);
  spline->Calculate();
  // Each end value is repeated three times, which makes the curve start on the first point and end
  // on the last. With three points no inner knots remain.
  const int32_t knots[] = {0, 0, 0, 1, 1, 1};
  for (int32_t j = 0; j < 6; ++j) EXPECT_EQ(spline->data()->ReadInteger(0, j), knots[j]) << j;
  // With these knots the curve is the quadratic Bezier x = 20v - 10v^2, y = 10v^2, v = i / 10.
  for (int32_t i = 0; i <= 10; ++i) {
    // Sample 3, for example, has v = 0.3, so x = 6 - 0.9 = 5.1 and y = 0.9.
    const float v = static_cast<float>(i) / 10.0f;
    EXPECT_NEAR(spline->GetX(i), 20 * v - 10 * v * v, 1e-3) << i;
    EXPECT_NEAR(spline->GetY(i), 10 * v * v, 1e-3) << i;
    EXPECT_NEAR(spline->GetZ(i), 0, 1e-6) << i;
  }
  // The ends are compared exactly, without the tolerance used above: they must equal the control
  // points.
  EXPECT_EQ(spline->GetX(0), 0.0f);
  EXPECT_EQ(spline->GetX(10), 10.0f);
  EXPECT_EQ(spline->GetY(10), 10.0f);
}

TEST(SplineTest, FivePointsUseTheClampedKnotVector) {
  auto spline = Spline::Create(5, 10, 1, 3);
  ASSERT_TRUE(spline);
  // Field 0 holds the knots (5 + 3), field 1 the x values of the control points, and field 4 a
  // coordinate of the 11 samples.
  EXPECT_EQ(spline->data()->ElementCount(0), 8u);
  EXPECT_EQ(spline->data()->ElementCount(1), 5u);
  EXPECT_EQ(spline->data()->ElementCount(4), 11u);
  const float points[5][3] = {{0, 0, 0}, {1, 2, 3}, {2, 0, 1}, {3, 2, 2}, {4, 4, 4}};
  for (int32_t k = 0; k < 5; ++k) spline->SetKnot(k, points[k][0], points[k][1], points[k][2]);
  spline->Calculate();
  // The inner knots 1 and 2 split the curve into three spans, so v runs from 0 to 3 and sample i
  // lies at v = 0.3 * i.
  const int32_t knots[] = {0, 0, 0, 1, 2, 3, 3, 3};
  for (int32_t j = 0; j < 8; ++j) EXPECT_EQ(spline->data()->ReadInteger(0, j), knots[j]) << j;
  // Starts on the first control point, ends on the last; x grows evenly as the points do.
  EXPECT_FLOAT_EQ(spline->GetX(0), 0);
  EXPECT_FLOAT_EQ(spline->GetZ(10), 4);
  for (int32_t i = 1; i < 11; ++i) EXPECT_GT(spline->GetX(i), spline->GetX(i - 1)) << i;
  // At v = 1.5 (sample 5) only points 1..3 weigh: 1/8, 6/8, 1/8.
  EXPECT_NEAR(spline->GetX(5), 2.0f, 1e-4);
  // Points 1 to 3 have y values 2, 0 and 2, so the weighted sum is 4 / 8 = 0.5.
  EXPECT_NEAR(spline->GetY(5), (2 + 0 * 6 + 2) / 8.0f, 1e-4);
}

TEST(SplineTest, ReadersPickTheNearestSample) {
  auto spline = Spline::Create(3, 10, 1, 3);
  ASSERT_TRUE(spline);
  struct Case {
    float param;
    int32_t sample;
  };
  // Halves go to the even sample, so 2.5 gives 2 and 3.5 gives 4. Indexes outside the curve are
  // not clamped here: 11 and -3 come back unchanged. What cannot become a 32-bit index, such as
  // NaN, infinity or 3e9, gives -1.
  const Case cases[] = {{2.5f, 2},
                        {3.5f, 4},
                        {0.4f, 0},
                        {9.6f, 10},
                        {-0.4f, 0},
                        {11.0f, 11},
                        {-3.0f, -3},
                        {std::numeric_limits<float>::quiet_NaN(), -1},
                        {std::numeric_limits<float>::infinity(), -1},
                        {3e9f, -1}};
  for (const Case& c : cases) EXPECT_EQ(spline->SampleIndex(c.param), c.sample) << c.param;
}

TEST(SplineTest, OutOfRangeIndexesUseElementZero) {
  auto spline = Spline::Create(5, 10, 1, 3);
  ASSERT_TRUE(spline);
  spline->SetKnot(7, 3, 4, 5);  // changes control point 0
  EXPECT_FLOAT_EQ(spline->data()->ReadFloat(1, 0), 3);
  EXPECT_FLOAT_EQ(spline->data()->ReadFloat(3, 0), 5);
  spline->SetKnot(-1, 6, 6, 6);
  EXPECT_FLOAT_EQ(spline->data()->ReadFloat(1, 0), 6);
  spline->Calculate();
  // An index past the end falls back to the first sample, not to the nearest one, so reading
  // beyond the curve jumps to its start.
  EXPECT_FLOAT_EQ(spline->GetX(11), spline->GetX(0));
  EXPECT_FLOAT_EQ(spline->GetY(-1), spline->GetY(0));
}

TEST(SplineTest, MeaninglessParametersCreateNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    int32_t points;
    float range;
    float step;
  };
  // Besides too few points and non-positive or non-finite values, the table holds requests refused
  // for their size: 1e7 / 1 would need about ten million samples, and the last case asks for two
  // million points.
  const Case cases[] = {{2, 10, 1},   {0, 10, 1},         {-5, 10, 1},  {3, 10, 0},      {3, 10, -1},
                        {3, -1, 1},   {3, 0, 1},          {3, nan, 1},  {3, 10, nan},    {3, inf, 1},
                        {3, 10, inf}, {3, 1e30f, 1e-30f}, {3, 1e7f, 1}, {2000000, 10, 1}};
  // Errors have to be queued for the zero count below to prove that a refusal raises none.
  frame().ErrorMode.store(ZRV_ERRORS_QUEUE);
  for (const Case& c : cases) {
    EXPECT_FALSE(Spline::Create(c.points, c.range, c.step, 3)) << c.points << " " << c.range << " " << c.step;
  }
  EXPECT_EQ(ErrorCount(), 0);
  // The frame is shared by the whole process, so the mode is put back for the tests that follow.
  frame().ErrorMode.store(0);
}

TEST(SplineTest, OutOfMemoryRaises91) {
  frame().ErrorMode.store(ZRV_ERRORS_QUEUE);
  // Makes an allocation fail inside Create. Unlike refused parameters, which stay silent, running
  // out of memory raises an error.
  FailAllocationsForTest(1);
  EXPECT_FALSE(Spline::Create(3, 10, 1, 3));
  // Turned off before the checks so that they can allocate normally.
  FailAllocationsForTest(0);
  EXPECT_EQ(OldestErrorCode(), 91);
  EXPECT_EQ(OldestErrorText(), "Could not create a Spline recipient!");
  ClearAllErrors();
  frame().ErrorMode.store(0);
}

TEST(SplineTest, HandlesNameLiveSplinesOnly) {
  const int32_t handle = SplineCreateHandle(3, 10, 1);
  ASSERT_NE(handle, 0);
  EXPECT_TRUE(FindSpline(handle));
  // A refused creation answers 0, which is why 0 must never find a spline.
  EXPECT_EQ(SplineCreateHandle(2, 10, 1), 0);
  DestroySpline(handle);
  // The number itself is still held by the caller, but after the destroy it no longer leads to a
  // spline.
  EXPECT_FALSE(FindSpline(handle));
  DestroySpline(handle);  // twice is harmless
  EXPECT_FALSE(FindSpline(0));
  EXPECT_FALSE(FindSpline(handle + 1000));
}

}  // namespace
}  // namespace zrv
