// The game program itself, started headless in a folder of its own.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "assets/embedded.h"
#include "platform/display/display.h"
#include "test_folder.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace game {
namespace {

namespace fs = std::filesystem;

// exitCode also stays -1 when the program could not be started or was ended by a signal, because
// Run sets it only after a normal exit. When the start fails, errors stays empty too.
struct RunResult {
  int exitCode = -1;  // -1: did not end by itself in time
  std::string errors;
};

// Copies the program into bin below the test's folder, so that its own folder and its working
// folder differ. The tests depend on this: the library and the tunes go beside the program, while
// ip.txt and the screenshot belong to the working folder.
class GameProgram : public testing::TempFolderTest {
 protected:
  void SetUp() override {
    // Must come first, since it makes the temporary folder current and the relative names below
    // resolve there. For the same reason VOBOONLINE_PATH has to be absolute.
    TempFolderTest::SetUp();
#ifdef VOBOONLINE_PATH
    if (!fs::exists(VOBOONLINE_PATH)) GTEST_SKIP() << "the game program is not built";
    fs::create_directory("bin");
    fs::copy_file(VOBOONLINE_PATH, "bin/voboonline");
#else
    GTEST_SKIP() << "the game program is not part of this build";
#endif
  }
  // Past the loading of the sound effects only when they are embedded in this build.
  static bool SoundsEmbedded() {
    for (const char* name : {"sounds/arrow.ogg", "sounds/Collect.ogg", "sounds/Die.ogg", "sounds/jump.ogg"})
      if (!assets::FindEmbedded(name)) return false;
    return true;
  }
  static void PutStandInLibrary(const fs::path& folder) {
    // The copy takes the name the program looks for, whatever the source file is called.
    fs::copy_file(PARTIAL_LIBRARY_PATH, folder / "libZarvik.so", fs::copy_options::overwrite_existing);
  }
  // Runs bin/voboonline with the given extra environment, at most `seconds` long.
  RunResult Run(const std::vector<std::string>& extraEnv, int seconds = 10) {
    std::vector<std::string> env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "VOBO_NO_PACING=1"};
    for (char** e = environ; *e; ++e) {
      const std::string kv = *e;
      // Inherited settings of these kinds are dropped, so the caller's environment cannot change a
      // run or leave a second value for a name set here. extraEnv is added after this filter,
      // which is how a test can still pass LD_LIBRARY_PATH.
      if (kv.rfind("SDL_", 0) != 0 && kv.rfind("VOBO_", 0) != 0 && kv.rfind("LD_LIBRARY_PATH=", 0) != 0)
        env.push_back(kv);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    // These pointers lead into the strings of env, so env must not change from here until the
    // program has been started. The list has to end with a null pointer.
    for (auto& kv : env) envp.push_back(kv.data());
    envp.push_back(nullptr);
    std::string exe = (dir_ / "bin/voboonline").string();
    char* argv[] = {exe.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The relative name resolves in the test's folder, which the child inherits, and O_TRUNC keeps
    // the output of an earlier run out of the result.
    posix_spawn_file_actions_addopen(&actions, 2, "stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    RunResult r;
    const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return r;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // With WNOHANG the call returns 0 while the child is still running, so the loop can watch the
    // deadline between short sleeps.
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        // The killed child must still be waited for, or it would remain as a zombie; exitCode
        // keeps its -1.
        waitpid(pid, &status, 0);
        r.errors = ReadFile("stderr.txt");
        return r;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    r.errors = ReadFile("stderr.txt");
    return r;
  }
};

TEST_F(GameProgram, MissingLibraryEndsWithItsMessage) {
  // A library in the working folder or on the search path is not the program's own: never used.
  PutStandInLibrary(".");
  fs::create_directory("elsewhere");
  PutStandInLibrary("elsewhere");
  // The folder bin holds no library here, so loading either of the other two copies would let the
  // start go on and fail the test. An exit status has only eight bits, so a status of -1 would
  // also arrive as 255.
  const RunResult r = Run({"LD_LIBRARY_PATH=" + (dir_ / "elsewhere").string(), "VOBO_KEYS=n<Enter><Space>"});
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_NE(r.errors.find("Unable to initialize dll : libZarvik.so"), std::string::npos) << r.errors;
}

TEST_F(GameProgram, StartsThroughTheTitleAndEndsCleanly) {
  if (!SoundsEmbedded()) GTEST_SKIP() << "the sound effects are not embedded in this build";
  PutStandInLibrary("bin");
  fs::create_directory("bin/8bit_tunes");
  // Neither the invalid tune nor the sheet number in ip.txt, far too large for 32 bits, may stop
  // the start.
  WriteFile("bin/8bit_tunes/song.xm", "not really a tune");
  WriteFile("ip.txt", "Pat\r\n10.1.2.3\r\n999999999999999999\r\n");
  const RunResult r = Run({"VOBO_KEYS=n<Enter><wait><Space>", "VOBO_EXIT_AFTER=title"});
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(ReadFile("ip.txt"), "Pat\r\n10.1.2.3\r\n999999999999999999\r\n");  // only read
}

TEST_F(GameProgram, BrokenSettingsAndMissingTunesDoNotStopIt) {
  if (!SoundsEmbedded()) GTEST_SKIP() << "the sound effects are not embedded in this build";
  PutStandInLibrary("bin");
  // The explicit length 5 keeps the zero bytes, which would otherwise end the string at once. The
  // 100000 letters after them form one huge line without an end.
  WriteFile("ip.txt", std::string("\0\0\0\xff\xfe", 5) + std::string(100000, 'x'));
  const RunResult r = Run({"VOBO_KEYS=<Esc><Esc>", "VOBO_EXIT_AFTER=title"});
  EXPECT_EQ(r.exitCode, 0) << r.errors;
}

TEST_F(GameProgram, FirstTitleFrameShowsThePictureAndThePrompt) {
  if (!SoundsEmbedded()) GTEST_SKIP() << "the sound effects are not embedded in this build";
  PutStandInLibrary("bin");
  const RunResult r = Run({"VOBO_KEYS=<Enter>", "VOBO_EXIT_AFTER=title-frame", "VOBO_SCREENSHOT=title.png"});
  ASSERT_EQ(r.exitCode, 0) << r.errors;
  const std::string png = ReadFile("title.png");
  const auto frame = display::DecodePng(png.data(), png.size());
  ASSERT_TRUE(frame.has_value());
  // The size must be asserted before any pixel is read, because the index below assumes rows of
  // 640 pixels.
  ASSERT_EQ(frame->width, 640);
  ASSERT_EQ(frame->height, 480);
  auto pixel = [&](int x, int y) { return &frame->rgba[static_cast<std::size_t>((y * 640 + x) * 4)]; };
  // The prompt " ** PRESS SPACE TO START **" in the 16-pixel font at (90, 450), in a red of 100-255.
  int promptPixels = 0, otherColours = 0;
  // The prompt has 27 characters, so it spans 27 * 16 = 432 columns, 90 to 521.
  for (int y = 450; y < 466; ++y)
    for (int x = 90; x < 90 + 27 * 16; ++x) {
      const std::uint8_t* p = pixel(x, y);
      if (p[0] >= 100 && p[1] == 0 && p[2] == 0) ++promptPixels;
    }
  // Stops ten rows above the prompt so that its pixels cannot count as picture. Every seventh
  // column gives 92 * 440 = 40480 samples, of which more than 1000 must be lit.
  for (int y = 0; y < 440; ++y)
    for (int x = 0; x < 640; x += 7) {
      const std::uint8_t* p = pixel(x, y);
      if (p[0] | p[1] | p[2]) ++otherColours;
    }
  EXPECT_GT(promptPixels, 100);
  EXPECT_GT(otherColours, 1000);  // the title picture
}

}  // namespace
}  // namespace game
