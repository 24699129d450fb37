// The display's window on SDL's dummy driver, the flip (event pump, pacing) and the mode switch.
#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/input/input.h"
#include "tests/platform_display/display_fixture.h"

namespace display_test {
namespace {

namespace in = platform::input;

// Opens the display the way the game does, on SDL's dummy video driver.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before Open, because SDL picks its video driver when the video subsystem starts.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    d::SetWindowTitle("VOBO ROVUVE v 1.5");
    ASSERT_TRUE(d::Open());
    // Waiting is turned off here, so only the tests about pacing spend real time in the flip.
    d::SetPacing(false);
    d::ResetState();
    d::SetAutoMidHandle(false);
    d::SetMaskColour(0, 0, 0);
    d::Clear();
    // Input state outlives a single test, so keys left from an earlier one are dropped here. The
    // call below is made for its side effect: reading the close request clears it.
    in::FlushKeys();
    in::CloseRequested();
  }
  // Undoes the full-screen mode and hidden pointer that a test may have left, before the display
  // is closed.
  void TearDown() override {
    d::SetFullscreen(false);
    d::ShowPointer(true);
    d::Close();
  }
};

TEST_F(WindowTest, OpensHeadlessOnDummyDriverWithTitle) {
  EXPECT_TRUE(d::IsOpen());
  // The dummy driver counts as headless even though SDL video is running: headless here is about
  // having no screen, not about lacking SDL.
  EXPECT_TRUE(d::IsHeadless());
  EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "the window should be made on SDL's dummy driver";
  EXPECT_EQ(d::WindowTitle(), "VOBO ROVUVE v 1.5");
  EXPECT_EQ(d::ScreenWidth(), 640);
  EXPECT_EQ(d::ScreenHeight(), 480);
}

TEST_F(WindowTest, FlipPumpsKeyboardAndCloseEvents) {
  SDL_Event down{};
  down.type = SDL_KEYDOWN;
  down.key.keysym.scancode = SDL_SCANCODE_Y;
  down.key.state = SDL_PRESSED;
  // A held key sends further key-down events marked as repeats. They must not count as new
  // presses, so KeyHit has to report 1 although two key-down events are queued.
  SDL_Event repeat = down;
  repeat.key.repeat = 1;
  // Characters come from SDL's text event and not from the key-down event, so GetChar needs this
  // one.
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  std::strcpy(text.text.text, "y");
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  // SDL_PushEvent returns 1 when the event was queued, 0 when a filter dropped it and a negative
  // number on error, so only 1 will do.
  ASSERT_EQ(SDL_PushEvent(&down), 1) << SDL_GetError();
  SDL_PushEvent(&repeat);
  SDL_PushEvent(&text);
  SDL_PushEvent(&quit);
  EXPECT_EQ(in::KeyHit(in::Key::Y), 0) << "events arrive only in the flip";
  const auto frames = d::FrameCount();
  d::Flip();
  EXPECT_EQ(d::FrameCount(), frames + 1);
  EXPECT_EQ(in::KeyHit(in::Key::Y), 1);
  EXPECT_TRUE(in::KeyDown(in::Key::Y));
  EXPECT_EQ(in::GetChar(), 'y');
  // Reading the request also clears it, so the second call must give false.
  EXPECT_TRUE(in::CloseRequested());
  EXPECT_FALSE(in::CloseRequested());
}

// Without a screen nothing is presented, yet every flipped frame is there to be read back.
TEST_F(WindowTest, FramesWithoutAScreenAreNotPresentedButReadBack) {
  // Compared as a difference, so flips made by earlier tests do not matter.
  const auto presented = d::PresentedFrameCount();
  for (int frame = 0; frame < 5; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    // Position and red value change with each frame, so a buffer left from the previous frame
    // cannot pass. The probe (10 * frame + 4, 24) lies inside the 8 x 8 square, and the readings
    // come after the flip, which must leave the finished frame in the back buffer.
    d::Clear();
    d::SetColour(40 * frame, 255, 0);
    d::DrawRect(10 * frame, 20, 8, 8);
    d::Flip();
    const auto px = d::GetPixel(10 * frame + 4, 24);
    EXPECT_EQ(px.r, 40 * frame);
    EXPECT_EQ(px.g, 255);
    const auto bytes = d::ReadPixels();
    const std::size_t at = (static_cast<std::size_t>(24) * 640 + 10 * frame + 4) * 4;
    EXPECT_EQ(bytes[at], 40 * frame);
  }
  EXPECT_EQ(d::PresentedFrameCount(), presented);
}

// Asked to save its frames, SDL's dummy driver gets every frame presented, and writes it.
TEST(DisplayWithoutAScreen, FramesThatTheDummyDriverSavesArePresented) {
  const std::filesystem::path old = std::filesystem::current_path();
  // mkdtemp replaces the six X characters in place, so it needs a writable string, and afterwards
  // the string holds the real directory name.
  std::string pattern = (std::filesystem::temp_directory_path() / "vobo_frames_XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  // SDL's dummy driver writes its frames into the working directory, so the test moves to an empty
  // one and can count the files there.
  std::filesystem::current_path(pattern);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  // Set before Open, so that the setting is in place when the display decides whether its frames
  // need presenting.
  setenv("SDL_VIDEO_DUMMY_SAVE_FRAMES", "1", 1);
  ASSERT_TRUE(d::Open());
  d::SetPacing(false);
  const auto presented = d::PresentedFrameCount();
  d::Flip();
  d::Flip();
  EXPECT_EQ(d::PresentedFrameCount(), presented + 2);
  d::Close();
  // Removed again, since a later test that opens the dummy driver expects no frame to be
  // presented.
  unsetenv("SDL_VIDEO_DUMMY_SAVE_FRAMES");
  int saved = 0;
  for (const auto& entry : std::filesystem::directory_iterator(pattern))
    saved += entry.path().extension() == ".bmp";
  EXPECT_GE(saved, 2);
  // Go back before the directory is deleted, so the process is not left in a directory that no
  // longer exists.
  std::filesystem::current_path(old);
  std::filesystem::remove_all(pattern);
}

TEST_F(WindowTest, FullScreenSwitchKeepsImagesHandlesAndFrame) {
  // Two 2 x 2 cells side by side. The black pixel belongs to frame 0 and becomes transparent;
  // frame 1 is plain green.
  d::Picture pic = Filled(4, 2, kGreen);
  SetPixel(pic, 0, 0, kBlack);
  auto strip = d::MakeAnimImage(pic, 2, 2, 0, 2, d::kImageMasked);
  strip->SetHandle(1, 1);
  d::DrawImage(strip, 10, 10, 1);
  // Taken before the switch and compared twice: right after it, for the kept frame, and again
  // after a flip, a clear and a fresh draw, for the kept image.
  const auto before = d::ReadPixels();
  ASSERT_TRUE(d::SetFullscreen(true));
  d::ShowPointer(false);
  EXPECT_TRUE(d::IsFullscreen());
  EXPECT_FALSE(d::PointerVisible());
  EXPECT_EQ(d::ReadPixels(), before) << "the frame survives the switch";
  d::Flip();
  d::Clear();
  d::DrawImage(strip, 10, 10, 1);
  EXPECT_EQ(d::ReadPixels(), before) << "the image, handle and mask survive the switch";
  // Frame 1 has no black pixel, so the mask is checked on the corner of frame 0, read straight
  // from the image.
  EXPECT_EQ(strip->Pixel(0, 0, 0).a, 0);
}

TEST_F(WindowTest, FlipPacesToSixtyFramesPerSecond) {
  d::SetPacing(true);
  using Clock = std::chrono::steady_clock;
  d::Flip();  // starts the grid
  const auto start = Clock::now();
  for (int i = 0; i < 12; ++i) d::Flip();
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  // Twelve frames at 60 per second take 200 ms, and 2 ms are allowed for timer inaccuracy. The
  // upper limit is loose, so that a busy machine does not fail the test.
  EXPECT_GE(ms, 12 * 1000.0 / 60 - 2) << "flips returned early";
  EXPECT_LT(ms, 1500.0);
}

TEST_F(WindowTest, PacingCatchesUpAfterShortStallWithoutDrift) {
  d::SetPacing(true);
  using Clock = std::chrono::steady_clock;
  d::Flip();
  const auto start = Clock::now();
  // A frame that takes 25 ms is made up by the next one, so four frames still end on the grid.
  SDL_Delay(25);
  for (int i = 0; i < 4; ++i) d::Flip();
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  EXPECT_GE(ms, 4 * 1000.0 / 60 - 2);
  // Four frames take 66.7 ms. If the 25 ms stall were simply added on top, the total would be 91.7
  // ms and miss this limit; the lower one shows that the flips still wait for the grid.
  EXPECT_LT(ms, 4 * 1000.0 / 60 + 25);
}

// Uses no fixture, because the fixture would open a display first and the first drawing has to
// happen without one.
TEST(DisplayHeadless, UnpacedFlipsReturnAtOnceAndDrawingWorksBeforeOpen) {
  d::SetPacing(false);
  d::SetColour(255, 0, 0);
  d::Plot(3, 3);  // before any Open: a 640 x 480 buffer
  EXPECT_EQ(d::GetPixel(3, 3), kRed);
  ASSERT_TRUE(d::Open({.headless = true}));
  EXPECT_TRUE(d::IsHeadless());
  EXPECT_EQ(d::GetPixel(3, 3), kBlack) << "a new display starts cleared";
  const auto start = std::chrono::steady_clock::now();
  // At 60 frames per second these flips would need about 1667 ms, so the 500 ms limit clearly
  // tells paced from unpaced.
  for (int i = 0; i < 100; ++i) d::Flip();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  // With no window to change, the switch still succeeds and the mode is remembered, so callers
  // need no special case.
  EXPECT_TRUE(d::SetFullscreen(true));
  EXPECT_TRUE(d::IsFullscreen());
  d::SetFullscreen(false);
  d::Close();
  EXPECT_FALSE(d::IsOpen());
}

TEST(DisplayHeadless, OpenWithoutAScreenFailsClearlyAndStaysUsable) {
  // The value is copied because setenv may invalidate the pointer getenv returned. The pointer
  // itself is used later only to tell an unset variable from an empty one, so that each is
  // restored as it was.
  const char* oldDriver = std::getenv("SDL_VIDEODRIVER");
  const std::string saved = oldDriver ? oldDriver : "";
  const char* oldDisplay = std::getenv("DISPLAY");
  const std::string savedDisplay = oldDisplay ? oldDisplay : "";
  // The X11 driver without a DISPLAY has nothing to connect to, which forces the failure.
  setenv("SDL_VIDEODRIVER", "x11", 1);
  unsetenv("DISPLAY");
  ::testing::internal::CaptureStderr();
  const bool opened = d::Open();
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The environment is restored before any check or skip can leave the test, so later tests see
  // the old values.
  if (oldDriver)
    setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
  else
    unsetenv("SDL_VIDEODRIVER");
  if (oldDisplay) setenv("DISPLAY", savedDisplay.c_str(), 1);
  if (opened) {
    d::Close();
    GTEST_SKIP() << "an X display was reachable";
  }
  EXPECT_NE(err.find("Unable to open the display"), std::string::npos) << err;
  EXPECT_FALSE(d::IsOpen());
  EXPECT_TRUE(d::IsHeadless());
  d::SetPacing(false);
  // A failed Open must leave a usable off-screen buffer: the flip returns and drawing can still be
  // read back.
  d::Flip();
  d::SetColour(0, 255, 0);
  d::Plot(1, 1);
  EXPECT_EQ(d::GetPixel(1, 1), kGreen);
}

}  // namespace
}  // namespace display_test
