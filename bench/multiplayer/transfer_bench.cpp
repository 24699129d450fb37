// File transfer rate through the library, two processes on 127.0.0.1: a host offers a file of
// random bytes (fixed seed) to a client, which accepts it; the time runs from the acceptance to
// the client's end-of-transfer event (digests checked on both sides). Beside it, measured in the
// same run: a plain copy of the same file through a loopback TCP socket into another process,
// which writes it to a file. Prints both rates and their ratio; checks the received file.
//   bench_multiplayer_transfer [megabytes] [runs]      (default 20 MB, 3 runs)
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "zarvik.h"

namespace {

// Each run forks fresh processes, and each library process loads the shared library after its
// fork, so the parent holds no library state that could carry over. Sender and Receiver are driven
// by polled events. The receiver sends its time and error through a pipe, and the sender answers
// with its exit status. LibraryTransfer accepts a time only when both report success, then main
// compares the files and times TcpCopy on the same source.
constexpr const char* kGuid = "{24E43049-A98D-441F-A96C-DB8EB8DB5F37}";

double NowS() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The pointer types are taken from the header with decltype, so a changed signature there reaches
// the calls here at compile time. A new function needs a member here and a BIND line in Load.
struct Lib {
  decltype(&ZRV_Initialize) Initialize;
  decltype(&ZRV_CreateHost) CreateHost;
  decltype(&ZRV_Connect) Connect;
  decltype(&ZRV_CheckMessages) CheckMessages;
  decltype(&ZRV_GetMessageID) GetMessageID;
  decltype(&ZRV_ClearMessage) ClearMessage;
  decltype(&ZRV_FieldGetInteger) FieldGetInteger;
  decltype(&ZRV_FileSend) FileSend;
  decltype(&ZRV_FileAccept) FileAccept;
  decltype(&ZRV_Shutdown) Shutdown;
};

Lib Load() {
  void* h = dlopen(ZARVIK_LIB_PATH, RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    std::fprintf(stderr, "cannot load %s: %s\n", ZARVIK_LIB_PATH, dlerror());
    // _exit skips the exit handlers and stdio buffers inherited from the parent, which a forked
    // child must not run or flush a second time.
    _exit(2);
  }
  Lib l{};
// The member name doubles as the export name without its prefix: BIND(Connect) looks up
// "ZRV_Connect".
#define BIND(name) l.name = reinterpret_cast<decltype(l.name)>(dlsym(h, "ZRV_" #name))
  BIND(Initialize);
  BIND(CreateHost);
  BIND(Connect);
  BIND(CheckMessages);
  BIND(GetMessageID);
  BIND(ClearMessage);
  BIND(FieldGetInteger);
  BIND(FileSend);
  BIND(FileAccept);
  BIND(Shutdown);
#undef BIND
  return l;
}

// Waits for a head event of `id`, clearing the others; false after `seconds`. The head stays.
bool WaitEvent(const Lib& z, int32_t id, double seconds) {
  const double end = NowS() + seconds;
  while (NowS() < end) {
    if (z.CheckMessages()) {
      if (z.GetMessageID() == id) return true;
      z.ClearMessage();
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(200));  // as a game frame would poll
    }
  }
  return false;
}

[[noreturn]] void Sender(const std::string& path, int port) {
  Lib z = Load();
  if (!z.Initialize(kGuid, 8, 0x85) || !z.CreateHost(port, "BENCH", "", "", 0)) _exit(2);
  // The event stays at the head so that its PlayerID can be read below; it is cleared only after
  // that.
  if (!WaitEvent(z, 4, 15)) _exit(3);  // the client's player
  const int32_t player = z.FieldGetInteger("PlayerID");
  z.ClearMessage();
  // -1 is the success value here; anything else ends the process with status 4.
  if (z.FileSend(player, 7, path.c_str(), 0) != -1) _exit(4);
  const bool ended = WaitEvent(z, 25, 120);
  // A timeout counts as error -1, so it leads to exit status 5 just as a reported error does.
  const int32_t error = ended ? z.FieldGetInteger("Error") : -1;
  z.Shutdown();
  _exit(error == 0 ? 0 : 5);
}

// The client: accepts into `folder` and writes "<seconds> <status>" to `out`.
[[noreturn]] void Receiver(const std::string& folder, int port, int out) {
  Lib z = Load();
  if (!z.Initialize(kGuid, 8, 0x89) || !z.Connect("bench", "", "127.0.0.1", port, "", 0)) _exit(2);
  // The second wait also removes event 3, which the first one left at the head, because it clears
  // whatever does not match 22.
  if (!WaitEvent(z, 3, 15) || !WaitEvent(z, 22, 15)) _exit(3);
  const int32_t handle = z.FieldGetInteger("Handle");
  z.ClearMessage();
  // The clock starts after loading, connecting and the offer, so none of these count towards the
  // rate.
  const double t0 = NowS();
  if (z.FileAccept(handle, folder.c_str()) != -1) _exit(4);
  const bool ended = WaitEvent(z, 25, 120);
  const double t1 = NowS();
  const int32_t error = ended ? z.FieldGetInteger("Error") : -1;
  char line[64];
  // The parent's sscanf reads this same layout, for example "0.250000 0" for a quarter of a second
  // without error.
  const int n = std::snprintf(line, sizeof line, "%.6f %d\n", t1 - t0, error);
  [[maybe_unused]] ssize_t w = write(out, line, size_t(n));
  z.Shutdown();
  _exit(0);
}

// Seconds of one transfer through the library (negative on failure).
double LibraryTransfer(const std::string& source, const std::string& folder, int port) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t sender = fork();
  if (sender == 0) Sender(source, port);
  // Gives the host a head start to open its session before the client tries to connect.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const pid_t receiver = fork();
  if (receiver == 0) {
    close(fds[0]);
    Receiver(folder, port, fds[1]);
  }
  // The parent must drop its own write end, or the read below could not reach end of file if the
  // receiver exits without writing.
  close(fds[1]);
  char buf[64] = {};
  const ssize_t n = read(fds[0], buf, sizeof buf - 1);
  close(fds[0]);
  double seconds = -1;
  int status = -1;
  if (n > 0) std::sscanf(buf, "%lf %d", &seconds, &status);
  int senderStatus = 0;
  waitpid(receiver, nullptr, 0);
  waitpid(sender, &senderStatus, 0);
  // The receiver's status comes from the pipe and stays -1 if nothing arrived; the sender must
  // also have exited normally with 0.
  if (status != 0 || !WIFEXITED(senderStatus) || WEXITSTATUS(senderStatus) != 0) return -1;
  return seconds;
}

// Seconds of a plain copy of `source` through a loopback TCP socket into `target`, written by
// another process (negative on failure).
double TcpCopy(const std::string& source, const std::string& target) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The port is left at zero, so the system picks a free one and getsockname stores it in `a` for
  // the later connect. Listening before the fork lets the parent connect even if the child has not
  // reached accept yet.
  if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return -1;
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    const int c = accept(listener, nullptr, nullptr);
    const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char> buf(64 * 1024);
    ssize_t n;
    bool ok = c >= 0 && out >= 0;
    while (ok && (n = read(c, buf.data(), buf.size())) > 0) ok = write(out, buf.data(), size_t(n)) == n;
    // The close stands first so that it runs even after a failed copy, and its own failure counts
    // too.
    ok = close(out) == 0 && ok;
    const char done = ok ? 'y' : 'n';
    [[maybe_unused]] ssize_t w = write(fds[1], &done, 1);
    _exit(0);
  }
  close(fds[1]);
  const double t0 = NowS();
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  const int in = open(source.c_str(), O_RDONLY);
  bool ok = s >= 0 && in >= 0 && connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  std::vector<char> buf(64 * 1024);
  ssize_t n;
  // A socket may take less than it was offered, so the inner loop sends the rest: of 65536 bytes
  // with 40000 taken, the next write offers 25536 from offset 40000.
  while (ok && (n = read(in, buf.data(), buf.size())) > 0)
    for (ssize_t off = 0; ok && off < n;) {
      const ssize_t w = write(s, buf.data() + off, size_t(n - off));
      ok = w > 0;
      off += w;
    }
  close(in);
  // Closing the socket gives the child its end of file. This has to precede the wait for its
  // answer, or both sides would wait for each other.
  close(s);
  char done = 'n';
  // The answer arrives after the child has closed its output, so the measured time includes
  // writing the file.
  ok = read(fds[0], &done, 1) == 1 && done == 'y' && ok;
  const double t1 = NowS();
  close(fds[0]);
  close(listener);
  waitpid(child, nullptr, 0);
  return ok ? t1 - t0 : -1;
}

bool SameFile(const std::string& a, const std::string& b) {
  FILE* fa = std::fopen(a.c_str(), "rb");
  FILE* fb = std::fopen(b.c_str(), "rb");
  bool same = fa && fb;
  std::vector<char> x(1 << 16), y(1 << 16);
  while (same) {
    const size_t na = std::fread(x.data(), 1, x.size(), fa), nb = std::fread(y.data(), 1, y.size(), fb);
    // Blocks of different length settle the result at once, so a file that is merely a prefix of
    // the other does not pass.
    same = na == nb && std::memcmp(x.data(), y.data(), na) == 0;
    if (na == 0) break;
  }
  if (fa) std::fclose(fa);
  if (fb) std::fclose(fb);
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  const long megabytes = argc > 1 ? std::max(1L, std::atol(argv[1])) : 20;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  char pattern[] = "/tmp/bench-transfer-XXXXXX";
  // mkdtemp writes the final name into `pattern`, hence the writable array and the copy made only
  // afterwards.
  if (!mkdtemp(pattern)) return 1;
  const std::string dir = pattern;
  const std::string source = dir + "/file.bin", in = dir + "/in/", copy = dir + "/copy.bin";
  mkdir(in.c_str(), 0700);
  // Set before the forks so that the children inherit it.
  setenv("TMPDIR", dir.c_str(), 1);
  const size_t bytes = size_t(megabytes) * 1000 * 1000;
  {
    std::mt19937 rng{12345};
    // One spare word covers rounding; 20 MB gives 5000001 words, of which exactly 20000000 bytes
    // are written.
    std::vector<uint32_t> data(bytes / 4 + 1);
    for (uint32_t& v : data) v = rng();
    FILE* f = std::fopen(source.c_str(), "wb");
    if (!f || std::fwrite(data.data(), 1, bytes, f) != bytes || std::fclose(f) != 0) return 1;
  }
  // Process 45678 gets port 25678, and each run adds one to use a port of its own.
  const int port = 20000 + int(getpid() % 20000);
  bool allSame = true;
  for (int run = 0; run < runs; ++run) {
    const double lib = LibraryTransfer(source, in, port + run);
    const bool same = lib > 0 && SameFile(source, in + "file.bin");
    // Removed so that a later failed run cannot be compared with this run's file.
    unlink((in + "file.bin").c_str());
    const double tcp = TcpCopy(source, copy);
    unlink(copy.c_str());
    const double libRate = lib > 0 ? bytes / lib / 1e6 : 0, tcpRate = tcp > 0 ? bytes / tcp / 1e6 : 0;
    std::printf(
        "file transfer of %ld MB: library %.1f MB/s (%.3f s), loopback TCP copy %.1f MB/s (%.3f s), ratio "
        "%.3f, "
        "received file %s (target >= 20 MB/s)\n",
        megabytes, libRate, lib, tcpRate, tcp, tcpRate > 0 ? libRate / tcpRate : 0.0,
        same ? "identical" : "DIFFERENT OR MISSING");
    std::fflush(stdout);
    allSame = allSame && same;
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  // Only the received files decide the exit status; a low rate or a failed TCP copy does not.
  return allSame ? 0 : 1;
}
