// The library as a deliverable of its own: `cmake --install` into a temporary prefix puts the header,
// the versioned library with its soname and links, zarvik.pc and the CMake package in their places;
// the README's host and client program builds against that copy, once through pkg-config and once
// through find_package(Zarvik), and the two builds talk to each other on 127.0.0.1 as separate
// processes.
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/multiplayer_session/peer_process.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a shell command; its output goes to `log`. Returns the exit status.
int Shell(const std::string& command, const fs::path& log) {
  const std::string line = "( " + command + " ) > '" + log.string() + "' 2>&1";
  const int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The C program of the README's section "### A minimal host and client in C": its first ```c block.
std::string ReadmeProgram() {
  std::istringstream readme(ReadFile(fs::path(SOURCE_DIR) / "README.md"));
  std::string line, code;
  bool inSection = false, inCode = false;
  while (std::getline(readme, line)) {
    if (!inSection) {
      inSection = line == "### A minimal host and client in C";
    } else if (!inCode) {
      if (line.rfind("## ", 0) == 0 || line.rfind("### ", 0) == 0) break;
      inCode = line == "```c";
    } else {
      if (line == "```") return code;
      code += line + "\n";
    }
  }
  return std::string();
}

// A child process with its output in a file, ended after `ms` at the latest.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const fs::path& out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // The exit status, or -1 when it had to be killed.
  int Wait(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (pid_ > 0) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (std::chrono::steady_clock::now() > end) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
};

class InstalledLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zarvik_install_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    prefix_ = dir_ / "prefix";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_, prefix_;
};

TEST_F(InstalledLibrary, BuildsAndRunsTheReadmeHostAndClient) {
  ASSERT_EQ(Shell("'" CMAKE_COMMAND "' --install '" BUILD_DIR "' --prefix '" + prefix_.string() + "'",
                  dir_ / "install.log"),
            0)
      << ReadFile(dir_ / "install.log");

  // The files, in the places GNUInstallDirs gives.
  EXPECT_TRUE(fs::is_regular_file(prefix_ / INCLUDE_DIR / "zarvik.h"));
  EXPECT_EQ(ReadFile(prefix_ / INCLUDE_DIR / "zarvik.h"),
            ReadFile(fs::path(SOURCE_DIR) / "multiplayer/include/zarvik.h"));
  const fs::path lib = prefix_ / LIB_DIR;
  ASSERT_TRUE(fs::is_symlink(lib / "libZarvik.so"));
  EXPECT_EQ(fs::read_symlink(lib / "libZarvik.so"), "libZarvik.so.1");
  EXPECT_EQ(fs::read_symlink(lib / "libZarvik.so.1"), "libZarvik.so.1.0.0");
  ASSERT_TRUE(fs::is_regular_file(lib / "libZarvik.so.1.0.0"));
  ASSERT_EQ(Shell("readelf -d '" + (lib / "libZarvik.so.1.0.0").string() + "'", dir_ / "readelf.log"), 0);
  EXPECT_NE(ReadFile(dir_ / "readelf.log").find("Library soname: [libZarvik.so.1]"), std::string::npos);
  ASSERT_TRUE(fs::is_regular_file(lib / "pkgconfig" / "zarvik.pc"));
  EXPECT_TRUE(fs::is_regular_file(lib / "cmake" / "Zarvik" / "ZarvikConfig.cmake"));
  EXPECT_TRUE(fs::is_regular_file(lib / "cmake" / "Zarvik" / "ZarvikConfigVersion.cmake"));

  // The README's program, built through pkg-config ...
  const std::string program = ReadmeProgram();
  ASSERT_FALSE(program.empty())
      << "README.md has no C program in its section \"### A minimal host and client in C\"";
  std::ofstream(dir_ / "hello.c") << program;
  const std::string pkgConfig = "PKG_CONFIG_PATH='" + (lib / "pkgconfig").string() + "' pkg-config";
  ASSERT_EQ(Shell("cd '" + dir_.string() +
                      "' && '" C_COMPILER "' -std=c11 -Wall -Wextra -Werror -o hello hello.c $(" + pkgConfig +
                      " --cflags --libs zarvik)",
                  dir_ / "cc.log"),
            0)
      << ReadFile(dir_ / "cc.log");
  ASSERT_EQ(Shell(pkgConfig + " --modversion zarvik", dir_ / "version.log"), 0);
  EXPECT_EQ(ReadFile(dir_ / "version.log"), "1.0.0\n");

  // ... and through the CMake package.
  fs::create_directories(dir_ / "cmake-app");
  fs::copy_file(dir_ / "hello.c", dir_ / "cmake-app" / "hello.c");
  std::ofstream(dir_ / "cmake-app" / "CMakeLists.txt")
      << "cmake_minimum_required(VERSION 3.22)\nproject(hello C)\nfind_package(Zarvik 1 REQUIRED CONFIG)\n"
         "add_executable(hello hello.c)\ntarget_link_libraries(hello PRIVATE Zarvik::Zarvik)\n";
  const std::string app = (dir_ / "cmake-app").string();
  ASSERT_EQ(Shell("'" CMAKE_COMMAND "' -S '" + app + "' -B '" + app +
                      "/build' -DCMAKE_C_COMPILER='" C_COMPILER "' -DCMAKE_PREFIX_PATH='" + prefix_.string() +
                      "' && '" CMAKE_COMMAND "' --build '" + app + "/build'",
                  dir_ / "cmake.log"),
            0)
      << ReadFile(dir_ / "cmake.log");

  // A host of the pkg-config build and a client of the CMake build, on a free port of 127.0.0.1.
  setenv("LD_LIBRARY_PATH", lib.c_str(), 1);
  const std::string port = std::to_string(peertest::FreeUdpPort());
  Child host({(dir_ / "hello").string(), "host", port}, dir_ / "host.out");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ReadFile(dir_ / "host.out").find("host: waiting") == std::string::npos &&
         std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_NE(ReadFile(dir_ / "host.out").find("host: waiting on port " + port), std::string::npos)
      << ReadFile(dir_ / "host.out");
  Child client({app + "/build/hello", "client", "127.0.0.1", port}, dir_ / "client.out");
  EXPECT_EQ(client.Wait(25000), 0) << ReadFile(dir_ / "client.out");
  EXPECT_EQ(host.Wait(25000), 0) << ReadFile(dir_ / "host.out");
  EXPECT_NE(ReadFile(dir_ / "client.out").find("client: got \"welcome\""), std::string::npos)
      << ReadFile(dir_ / "client.out");
  EXPECT_NE(ReadFile(dir_ / "host.out").find("host: got \"hello from alice\""), std::string::npos)
      << ReadFile(dir_ / "host.out");
}

}  // namespace
