// The display's window, back buffer, drawing state, flip and frame pacing.
#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/display/display.h"
#include "platform/display/surface.h"
#include "platform/input/input.h"

namespace platform::display {
namespace {

using Clock = std::chrono::steady_clock;

bool EnvIs(const char* name, std::initializer_list<const char*> values) {
  const char* v = std::getenv(name);
  if (v == nullptr) return false;
  std::string lower(v);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* want : values) {
    if (lower == want) return true;
  }
  return false;
}

struct Display {
  detail::Surface back;
  detail::DrawState state;
  std::uint32_t clearPixel = detail::PackArgb(0, 0, 0, 255);
  std::string title;
  bool open = false;
  bool headless = true;
  // SDL's dummy driver writes every presented frame to a picture file when asked to
  // (SDL_VIDEO_DUMMY_SAVE_FRAMES): frames are presented then, screen or not.
  bool saveFrames = false;
  bool fullscreen = false;
  bool pointerVisible = true;
  bool startedVideo = false;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int hz = kFrameRate;
  bool pacing = !EnvIs("VOBO_UNPACED", {"1", "yes", "true", "on"});
  std::uint64_t frames = 0;
  std::uint64_t presented = 0;
  // The pacing grid: tick n is due at gridStart + n / hz seconds.
  bool gridStarted = false;
  Clock::time_point gridStart;
  std::int64_t gridTicks = 0;
};

Display& D() {
  static Display d;
  return d;
}

void DestroyWindow() {
  Display& d = D();
  if (d.texture != nullptr) SDL_DestroyTexture(d.texture);
  if (d.renderer != nullptr) SDL_DestroyRenderer(d.renderer);
  if (d.window != nullptr) SDL_DestroyWindow(d.window);
  d.texture = nullptr;
  d.renderer = nullptr;
  d.window = nullptr;
}

void StopVideo() {
  Display& d = D();
  if (d.startedVideo) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    d.startedVideo = false;
  }
}

// Gives up on SDL's window. Where there is no screen anyway (dummy or offscreen driver) the display
// simply goes on headless; otherwise the failure is reported and Open fails.
bool FailOpen(const char* what, bool noScreen) {
  if (!noScreen) std::fprintf(stderr, "Unable to open the display: %s: %s\n", what, SDL_GetError());
  DestroyWindow();
  StopVideo();
  D().headless = true;
  D().open = noScreen;
  return noScreen;
}

void Present() {
  Display& d = D();
  // Without a screen (SDL's dummy or offscreen driver) nobody sees the window: the frame stays in the
  // back buffer, where readback and screenshots take it, and is not copied twice over for nothing
  // (unless the dummy driver is to save the frames).
  if (d.texture == nullptr || (d.headless && !d.saveFrames)) return;
  ++d.presented;
  SDL_UpdateTexture(d.texture, nullptr, d.back.pixels.data(), d.back.width * 4);
  SDL_SetRenderDrawColor(d.renderer, 0, 0, 0, 255);
  SDL_RenderClear(d.renderer);
  SDL_RenderCopy(d.renderer, d.texture, nullptr, nullptr);
  SDL_RenderPresent(d.renderer);
}

void Pace() {
  Display& d = D();
  if (!d.pacing) return;
  const Clock::time_point now = Clock::now();
  if (!d.gridStarted) {
    d.gridStarted = true;
    d.gridStart = now;
    d.gridTicks = 0;
    return;
  }
  ++d.gridTicks;
  // Computed from the start of the grid each time, so rounding never accumulates into drift.
  const auto due = d.gridStart + std::chrono::nanoseconds(d.gridTicks * 1'000'000'000LL / d.hz);
  const auto period = std::chrono::nanoseconds(1'000'000'000LL / d.hz);
  if (now > due + 2 * period) {
    // Far behind (a blocking load, a debugger): start a new grid rather than rush frames out.
    d.gridStart = now;
    d.gridTicks = 0;
    return;
  }
  if (now < due) std::this_thread::sleep_until(due);
}

int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

}  // namespace

namespace detail {

Surface& BackBuffer() {
  Display& d = D();
  if (d.back.pixels.empty()) ResizeBackBuffer(kScreenWidth, kScreenHeight, d.clearPixel);
  return d.back;
}

void ResizeBackBuffer(int width, int height, std::uint32_t fill) {
  Display& d = D();
  d.back.width = width;
  d.back.height = height;
  d.back.pixels.assign(static_cast<std::size_t>(width) * height, fill);
}

DrawState& State() { return D().state; }
std::uint32_t ClearPixel() { return D().clearPixel; }

}  // namespace detail

// ------------------------------------------------------------------------------ window and frames

void SetWindowTitle(std::string_view title) {
  Display& d = D();
  d.title.assign(title);
  if (d.window != nullptr) SDL_SetWindowTitle(d.window, d.title.c_str());
}

std::string WindowTitle() { return D().title; }

bool Open(const OpenOptions& options) {
  Display& d = D();
  const int width = std::clamp(options.width, 1, 4096);
  const int height = std::clamp(options.height, 1, 4096);
  DestroyWindow();
  d.hz = std::clamp(options.hz, 1, 1000);
  d.fullscreen = options.fullscreen;
  d.gridStarted = false;
  detail::ResizeBackBuffer(width, height, d.clearPixel);

  // A display without a screen: SDL's dummy or offscreen video driver.
  const bool noScreen = EnvIs("SDL_VIDEODRIVER", {"dummy", "offscreen"});
  d.headless = true;
  if (options.headless) {
    StopVideo();
    d.open = true;
    return true;
  }
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
    // Ctrl+C in a terminal should end the program, not arrive as a window-close request.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return FailOpen("video", noScreen);
    d.startedVideo = true;
  }
  // Pixel art scales up crisply in full screen.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  Uint32 windowFlags = SDL_WINDOW_SHOWN;
  if (d.fullscreen) windowFlags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  d.window = SDL_CreateWindow(d.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                              windowFlags);
  if (d.window == nullptr) return FailOpen("window", noScreen);
  d.renderer = SDL_CreateRenderer(d.window, -1, SDL_RENDERER_ACCELERATED);
  if (d.renderer == nullptr) d.renderer = SDL_CreateRenderer(d.window, -1, SDL_RENDERER_SOFTWARE);
  if (d.renderer == nullptr) return FailOpen("renderer", noScreen);
  SDL_RenderSetLogicalSize(d.renderer, width, height);
  d.texture =
      SDL_CreateTexture(d.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
  if (d.texture == nullptr) return FailOpen("texture", noScreen);
  SDL_ShowCursor(d.pointerVisible ? SDL_ENABLE : SDL_DISABLE);
  SDL_StartTextInput();
  d.open = true;
  d.headless = noScreen;
  d.saveFrames = std::getenv("SDL_VIDEO_DUMMY_SAVE_FRAMES") != nullptr;
  Present();
  return true;
}

void Close() {
  DestroyWindow();
  StopVideo();
  D().open = false;
  D().headless = true;
}

bool IsOpen() { return D().open; }
bool IsHeadless() { return D().headless; }

bool SetFullscreen(bool on) {
  Display& d = D();
  if (d.window != nullptr) {
    if (SDL_SetWindowFullscreen(d.window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0 && !d.headless) {
      std::fprintf(stderr, "Unable to switch the display mode: %s\n", SDL_GetError());
      return false;
    }
    SDL_RenderSetLogicalSize(d.renderer, d.back.width, d.back.height);
  }
  d.fullscreen = on;
  return true;
}

bool IsFullscreen() { return D().fullscreen; }

void ShowPointer(bool visible) {
  D().pointerVisible = visible;
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

bool PointerVisible() { return D().pointerVisible; }

void Flip() {
  Display& d = D();
  detail::BackBuffer();
  Present();
  input::PumpEvents();
  ++d.frames;
  Pace();
}

void SetPacing(bool on) {
  D().pacing = on;
  D().gridStarted = false;
}

bool Pacing() { return D().pacing; }
std::uint64_t FrameCount() { return D().frames; }
std::uint64_t PresentedFrameCount() { return D().presented; }
int ScreenWidth() { return detail::BackBuffer().width; }
int ScreenHeight() { return detail::BackBuffer().height; }

// ------------------------------------------------------------------------------ drawing state

void SetColour(int r, int g, int b) {
  auto& st = D().state;
  st.r = Clamp255(r);
  st.g = Clamp255(g);
  st.b = Clamp255(b);
}

Rgba GetColour() {
  const auto& st = D().state;
  return Rgba{static_cast<std::uint8_t>(st.r), static_cast<std::uint8_t>(st.g),
              static_cast<std::uint8_t>(st.b), 255};
}

void SetAlpha(float alpha) {
  if (!(alpha == alpha)) alpha = 0.0f;  // NaN
  D().state.alpha = std::clamp(alpha, 0.0f, 1.0f);
}

float GetAlpha() { return D().state.alpha; }

void SetBlend(Blend mode) { SetBlend(static_cast<int>(mode)); }

void SetBlend(int mode) {
  D().state.blend = (mode >= 1 && mode <= 5) ? static_cast<Blend>(mode) : Blend::Alpha;
}

Blend GetBlend() { return D().state.blend; }

void SetRotation(float degrees) { D().state.rotation = (degrees == degrees) ? degrees : 0.0f; }
float GetRotation() { return D().state.rotation; }

void SetScale(float sx, float sy) {
  D().state.scaleX = (sx == sx) ? sx : 0.0f;
  D().state.scaleY = (sy == sy) ? sy : 0.0f;
}

float GetScaleX() { return D().state.scaleX; }
float GetScaleY() { return D().state.scaleY; }

void ResetState() { D().state = detail::DrawState{}; }

void SetClearColour(int r, int g, int b) {
  D().clearPixel = detail::PackArgb(Clamp255(r), Clamp255(g), Clamp255(b), 255);
}

}  // namespace platform::display
