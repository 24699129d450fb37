#include <gtest/gtest.h>
#include <dlfcn.h>
#include <string>

// The game loads the library beside its own executable; the build puts them together.
TEST(Build, LibraryIsBuiltBesideTheExecutables) {
  std::string path = std::string(BIN_DIR) + "/libZarvik.so";
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  dlclose(handle);
}
