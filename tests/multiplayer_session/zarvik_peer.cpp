// zarvik_peer: a scriptable test peer. It loads libZarvik.so with dlopen, runs a script of
// library calls and prints what it sees, one line per result, for the session tests.
//
//   zarvik_peer <path of libZarvik.so> <command> [; <command> ...]
//   zarvik_peer <path of libZarvik.so> -      (commands from standard input, one per line)
//
// Commands (arguments separated by blanks; in texts \s is a blank, \xHH any byte, \e the empty text):
//   init <guid> <provider> <flags>          ZRV_Initialize
//   host <port> <name> [password]           ZRV_CreateHost
//   connect <name> <host> <port> [password] ZRV_Connect (asynchronous)
//   setinfo <name> <data>                   ZRV_SetPlayerInfo
//   item <kind>:<value> ...                 append items: b w l f s n (name) raw (hex bytes)
//                                           ab aw al af (comma lists) ps (text) psep (separator)
//   update <target> <priority> <timeout> <flags>   ZRV_UpdateNetwork
//   send <target> <priority> <timeout> <flags> <item>...   items then ZRV_UpdateNetwork
//   wait <id> <ms>        wait for a head event with that id, clearing and printing others
//   waitn <id> <count> <ms>  wait for count events of that id (each printed and cleared)
//   dump                  print the head event with all its fields
//   clear                 ZRV_ClearMessage
//   drain <ms>            print and clear every event arriving within ms
//   collect <id> <total> <ms> [end]  print and clear events until <total> events of that id were printed
//                         in all (by any command), at most ms; prints TIMEOUT and goes on when time runs
//                         out. With "end" only events whose field Fld0 holds -1 (an end mark) count.
//   forward               ZRV_ForwardMessage
//   starttimer / stoptimer / timer
//   sleep <ms>
//   call <export> [int...]    call an export taking only integers and print its integer result
//   text <export> [int...]    call an export taking only integers that answers a text
//   ntext <export> <text>     call an export taking one text that answers a text
//   ncall <export> <text> [int...]   call an export taking one text then integers
//   tcall <export> <text> <text>   call an export taking two texts
//   fsend <player> <file id> <path> <level>   ZRV_FileSend
//   faccept <handle> <save path>            ZRV_FileAccept
//   fprogress <handle>                      ZRV_FileProgress
//   fstarted <handle> <ms>                  waits until ZRV_FileProgress is above 0 (queue untouched)
//   fcall <export> [int]                    call an export taking at most one integer that
//                                           answers a float
//   download <agent> <url> <local file> <id>   ZRV_Download
//   dlhandle <agent> <url> <local file> <id>   ZRV_DownloadGetHandle (the handle is saved as $dl)
//   shutdown
//   exit                  end the process without ZRV_Shutdown
//   echo <text>
//   stamp <label>         print the monotonic clock in milliseconds ("RESULT stamp <label> <ms>")
// Every line printed starts with a keyword: OK, RESULT, EVENT, FIELD, TIMEOUT, TEXT, ERROR.
#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

void* lib = nullptr;
std::map<std::string, std::string> vars;  // set with "save", used as $name in later commands
bool headPrinted = false;                 // the head event was printed by "wait"
std::map<int32_t, int> printed;           // events printed so far, by id
std::map<int32_t, int> printedEnds;       // of them, those whose field Fld0 holds -1

void* Sym(const char* name) {
  void* p = dlsym(lib, name);
  if (!p) {
    std::printf("ERROR missing export %s\n", name);
    std::fflush(stdout);
    std::exit(3);
  }
  return p;
}

using I0 = int32_t (*)();
using I1 = int32_t (*)(int32_t);
using I2 = int32_t (*)(int32_t, int32_t);
using I3 = int32_t (*)(int32_t, int32_t, int32_t);
using I4 = int32_t (*)(int32_t, int32_t, int32_t, int32_t);
using T1 = const char* (*)(int32_t);
using T0 = const char* (*)();
using TS = const char* (*)(const char*);
using IS = int32_t (*)(const char*);
using ISI = int32_t (*)(const char*, int32_t);
using ISII = int32_t (*)(const char*, int32_t, int32_t);
using F1 = float (*)(int32_t);
using IPtr = int32_t (*)(const void*, int32_t);

template <class F>
F Fn(const char* name) {
  return reinterpret_cast<F>(Sym(name));
}

long long Now() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string Unescape(const std::string& s) {
  if (s == "\\e") return "";
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char c = s[i + 1];
      if (c == 's') {
        out += ' ';
        ++i;
        continue;
      }
      if (c == 'x' && i + 3 < s.size()) {
        out += char(std::strtol(s.substr(i + 2, 2).c_str(), nullptr, 16));
        i += 3;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// Prints text so that the test can compare it: printable bytes as they are, others as \xHH.
std::string Show(const char* t) {
  if (!t) return "(null)";
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(t); *p; ++p) {
    if (*p > 32 && *p < 127 && *p != '\\') {
      out += char(*p);
    } else {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", *p);
      out += b;
    }
  }
  return out;
}

void DumpHead() {
  const int32_t id = Fn<I0>("ZRV_GetMessageID")();
  const int32_t n = Fn<I0>("ZRV_MessageFields")();
  std::printf("EVENT %d fields=%d\n", id, n);
  ++printed[id];
  if (n > 0 && Fn<IS>("ZRV_FieldIndex")("Fld0") >= 0 && Fn<IS>("ZRV_FieldGetInteger")("Fld0") == -1)
    ++printedEnds[id];
  for (int32_t i = 0; i < n; ++i) {
    const int32_t type = Fn<I1>("ZRV_FieldType")(i);
    const int32_t elements = Fn<I1>("ZRV_FieldElements")(i);
    std::printf("FIELD %d %s type=%d size=%d n=%d long=%d str=%s", i,
                Show(Fn<T1>("ZRV_FieldName")(i)).c_str(), type, Fn<I1>("ZRV_FieldSize")(i), elements,
                Fn<I1>("ZRV_GetLong")(i), Show(Fn<T1>("ZRV_GetString")(i)).c_str());
    if (type & 1) {
      std::printf(" elems=");
      for (int32_t k = 0; k < elements && k < 64; ++k) {
        if (k) std::printf(",");
        if ((type & ~1) == 64)
          std::printf("%s", Show(Fn<const char* (*)(int32_t, int32_t)>("ZRV_ArrayGetString")(i, k)).c_str());
        else if ((type & ~1) == 16)
          std::printf("%g", Fn<float (*)(int32_t, int32_t)>("ZRV_ArrayGetFloat")(i, k));
        else
          std::printf("%d", Fn<I2>("ZRV_ArrayGetLong")(i, k));
      }
    }
    if ((type & ~1) == 16) std::printf(" float=%g", Fn<F1>("ZRV_GetFloat")(i));
    std::printf("\n");
  }
  std::fflush(stdout);
}

bool AppendItem(const std::string& tok) {
  const size_t colon = tok.find(':');
  if (colon == std::string::npos) return false;
  const std::string kind = tok.substr(0, colon);
  const std::string value = Unescape(tok.substr(colon + 1));
  int32_t r = 0;
  auto list = [&](auto conv) {
    std::vector<decltype(conv(std::string()))> v;
    std::stringstream ss(value);
    std::string part;
    while (std::getline(ss, part, ',')) v.push_back(conv(part));
    return v;
  };
  if (kind == "b")
    r = Fn<I1>("ZRV_SendByte")(int32_t(std::strtoll(value.c_str(), nullptr, 0)));
  else if (kind == "w")
    r = Fn<I1>("ZRV_SendWord")(int32_t(std::strtoll(value.c_str(), nullptr, 0)));
  else if (kind == "l")
    r = Fn<I1>("ZRV_SendInteger")(int32_t(std::strtoll(value.c_str(), nullptr, 0)));
  else if (kind == "f")
    r = Fn<int32_t (*)(float)>("ZRV_SendFloat")(std::strtof(value.c_str(), nullptr));
  else if (kind == "s")
    r = Fn<IS>("ZRV_SendString")(value.c_str());
  else if (kind == "n")
    r = Fn<IS>("ZRV_SetFieldName")(value.c_str());
  else if (kind == "ps")
    r = Fn<int32_t (*)(const char*, const char*)>("ZRV_ArraySendParsedString")(value.c_str(), "");
  else if (kind == "psc")
    r = Fn<int32_t (*)(const char*, const char*)>("ZRV_ArraySendParsedString")(value.c_str(), ",");
  else if (kind == "raw") {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < value.size(); i += 2)
      bytes.push_back(uint8_t(std::strtol(value.substr(i, 2).c_str(), nullptr, 16)));
    r = Fn<IPtr>("ZRV_SendRawData")(bytes.data(), int32_t(bytes.size()));
  } else if (kind == "ab") {
    auto v = list([](const std::string& s) { return int8_t(std::strtol(s.c_str(), nullptr, 0)); });
    r = Fn<IPtr>("ZRV_ArraySendByte")(v.data(), int32_t(v.size()));
  } else if (kind == "aw") {
    auto v = list([](const std::string& s) { return int16_t(std::strtol(s.c_str(), nullptr, 0)); });
    r = Fn<IPtr>("ZRV_ArraySendWord")(v.data(), int32_t(v.size()));
  } else if (kind == "al") {
    auto v = list([](const std::string& s) { return int32_t(std::strtoll(s.c_str(), nullptr, 0)); });
    r = Fn<IPtr>("ZRV_ArraySendInteger")(v.data(), int32_t(v.size()));
  } else if (kind == "af") {
    auto v = list([](const std::string& s) { return std::strtof(s.c_str(), nullptr); });
    r = Fn<IPtr>("ZRV_ArraySendFloat")(v.data(), int32_t(v.size()));
  } else {
    return false;
  }
  if (r == 0) std::printf("ERROR item %s refused\n", tok.c_str());
  return true;
}

// Prints the head event (unless "wait" printed it already) and clears it; with none waiting, sleeps
// 2 ms.
void PrintAndClearHead() {
  if (Fn<I0>("ZRV_CheckMessages")()) {
    if (!headPrinted) DumpHead();
    headPrinted = false;
    Fn<I0>("ZRV_ClearMessage")();
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Waits for a head event of `id` within `ms`; other events are printed and cleared.
bool WaitFor(int32_t id, long long ms) {
  const long long end = Now() + ms;
  while (Now() < end) {
    if (Fn<I0>("ZRV_CheckMessages")()) {
      const int32_t head = Fn<I0>("ZRV_GetMessageID")();
      if (head == id && !headPrinted) return true;
      if (!headPrinted) DumpHead();
      headPrinted = false;
      Fn<I0>("ZRV_ClearMessage")();
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::printf("TIMEOUT waiting for event %d\n", id);
  std::fflush(stdout);
  return false;
}

std::vector<int32_t> Ints(const std::vector<std::string>& a, size_t from) {
  std::vector<int32_t> v;
  for (size_t i = from; i < a.size(); ++i) v.push_back(int32_t(std::strtoll(a[i].c_str(), nullptr, 0)));
  return v;
}

int32_t CallInts(const std::string& name, const std::vector<int32_t>& v) {
  switch (v.size()) {
    case 0:
      return Fn<I0>(name.c_str())();
    case 1:
      return Fn<I1>(name.c_str())(v[0]);
    case 2:
      return Fn<I2>(name.c_str())(v[0], v[1]);
    case 3:
      return Fn<I3>(name.c_str())(v[0], v[1], v[2]);
    default:
      return Fn<I4>(name.c_str())(v[0], v[1], v[2], v[3]);
  }
}

// Runs one command; false ends the script with a failure.
bool Run(const std::vector<std::string>& a) {
  if (a.empty()) return true;
  const std::string& c = a[0];
  auto arg = [&](size_t i) { return i < a.size() ? Unescape(a[i]) : std::string(); };
  auto num = [&](size_t i) { return i < a.size() ? int32_t(std::strtoll(a[i].c_str(), nullptr, 0)) : 0; };
  if (c == "init") {
    int32_t r =
        Fn<int32_t (*)(const char*, int32_t, int32_t)>("ZRV_Initialize")(arg(1).c_str(), num(2), num(3));
    std::printf("RESULT init %d\n", r);
  } else if (c == "host") {
    int32_t r = Fn<int32_t (*)(int32_t, const char*, const char*, const char*, int32_t)>("ZRV_CreateHost")(
        num(1), arg(2).c_str(), arg(3).c_str(), "", 0);
    std::printf("RESULT host %d\n", r);
  } else if (c == "connect") {
    int32_t r = Fn<int32_t (*)(const char*, const char*, const char*, int32_t, const char*, int32_t)>(
        "ZRV_Connect")(arg(1).c_str(), "", arg(2).c_str(), num(3), arg(4).c_str(), 0);
    std::printf("RESULT connect %d\n", r);
  } else if (c == "setinfo") {
    int32_t r =
        Fn<int32_t (*)(const char*, const char*)>("ZRV_SetPlayerInfo")(arg(1).c_str(), arg(2).c_str());
    std::printf("RESULT setinfo %d\n", r);
  } else if (c == "item") {
    for (size_t i = 1; i < a.size(); ++i)
      if (!AppendItem(a[i])) {
        std::printf("ERROR bad item %s\n", a[i].c_str());
        return false;
      }
  } else if (c == "update" || c == "send") {
    size_t first = c == "send" ? 5 : a.size();
    for (size_t i = first; i < a.size(); ++i)
      if (!AppendItem(a[i])) {
        std::printf("ERROR bad item %s\n", a[i].c_str());
        return false;
      }
    int32_t r = Fn<I4>("ZRV_UpdateNetwork")(num(1), num(2), num(3), num(4));
    std::printf("RESULT update %d\n", r);
  } else if (c == "wait") {
    if (!WaitFor(num(1), num(2))) return false;
    DumpHead();
    headPrinted = true;
  } else if (c == "waitn") {
    for (int32_t k = 0; k < num(2); ++k) {
      if (!WaitFor(num(1), num(3))) return false;
      DumpHead();
      Fn<I0>("ZRV_ClearMessage")();
      headPrinted = false;
    }
  } else if (c == "dump") {
    DumpHead();
  } else if (c == "clear") {
    Fn<I0>("ZRV_ClearMessage")();
    headPrinted = false;
  } else if (c == "drain") {
    const long long end = Now() + num(1);
    while (Now() < end) PrintAndClearHead();
  } else if (c == "collect") {
    const long long end = Now() + num(3);
    std::map<int32_t, int>& counted = arg(4) == "end" ? printedEnds : printed;
    while (counted[num(1)] < num(2) && Now() < end) PrintAndClearHead();
    if (counted[num(1)] < num(2))
      std::printf("TIMEOUT collect %d: %d of %d\n", num(1), counted[num(1)], num(2));
  } else if (c == "forward") {
    std::printf("RESULT forward %d\n", Fn<I0>("ZRV_ForwardMessage")());
  } else if (c == "starttimer") {
    std::printf("RESULT starttimer %d\n", Fn<I0>("ZRV_StartTimer")());
  } else if (c == "stoptimer") {
    std::printf("RESULT stoptimer %d\n", Fn<I0>("ZRV_StopTimer")());
  } else if (c == "timer") {
    // The game time with the wall clock of the same moment, to compare processes.
    const int32_t t = Fn<I0>("ZRV_GetTimer")();
    const long long wall = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    std::printf("RESULT timer %d %lld\n", t, wall);
  } else if (c == "sleep") {
    std::this_thread::sleep_for(std::chrono::milliseconds(num(1)));
  } else if (c == "call") {
    std::printf("RESULT %s %d\n", a[1].c_str(), CallInts(a[1], Ints(a, 2)));
  } else if (c == "text") {
    auto v = Ints(a, 2);
    const char* t = v.empty() ? Fn<T0>(a[1].c_str())() : Fn<T1>(a[1].c_str())(v[0]);
    std::printf("TEXT %s %s\n", a[1].c_str(), Show(t).c_str());
  } else if (c == "ntext") {
    std::printf("TEXT %s %s\n", a[1].c_str(), Show(Fn<TS>(a[1].c_str())(arg(2).c_str())).c_str());
  } else if (c == "ncall") {
    auto v = Ints(a, 3);
    int32_t r = v.empty()       ? Fn<IS>(a[1].c_str())(arg(2).c_str())
                : v.size() == 1 ? Fn<ISI>(a[1].c_str())(arg(2).c_str(), v[0])
                                : Fn<ISII>(a[1].c_str())(arg(2).c_str(), v[0], v[1]);
    std::printf("RESULT %s %d\n", a[1].c_str(), r);
  } else if (c == "save") {
    // save <var> <field name>: the head event's field as an integer
    vars[a[1]] = std::to_string(Fn<IS>("ZRV_FieldGetInteger")(arg(2).c_str()));
    std::printf("OK save %s=%s\n", a[1].c_str(), vars[a[1]].c_str());
  } else if (c == "gcreate") {
    int32_t r = Fn<int32_t (*)(const char*, const char*, int32_t)>("ZRV_GroupCreate")(arg(1).c_str(),
                                                                                      arg(2).c_str(), num(3));
    std::printf("RESULT gcreate %d\n", r);
  } else if (c == "glist") {
    void* l = Fn<void* (*)(int32_t)>("ZRV_GroupGetList")(num(1));
    const int32_t n = Fn<int32_t (*)(void*)>("ZRV_GroupListCount")(l);
    std::printf("RESULT glist %d", n);
    for (int32_t i = 0; i < n; ++i)
      std::printf(" %d", Fn<int32_t (*)(void*, int32_t)>("ZRV_GroupListGetID")(l, i));
    std::printf("\n");
    Fn<int32_t (*)(void*)>("ZRV_GroupFreeList")(l);
  } else if (c == "tcall") {
    // tcall <export> <text> <text>: an export taking two texts, answering an integer
    int32_t r = Fn<int32_t (*)(const char*, const char*)>(a[1].c_str())(arg(2).c_str(), arg(3).c_str());
    std::printf("RESULT %s %d\n", a[1].c_str(), r);
  } else if (c == "fsend") {
    int32_t r = Fn<int32_t (*)(int32_t, int32_t, const char*, int32_t)>("ZRV_FileSend")(
        num(1), num(2), arg(3).c_str(), num(4));
    std::printf("RESULT fsend %d\n", r);
  } else if (c == "faccept") {
    int32_t r = Fn<int32_t (*)(int32_t, const char*)>("ZRV_FileAccept")(num(1), arg(2).c_str());
    std::printf("RESULT faccept %d\n", r);
  } else if (c == "fprogress") {
    std::printf("RESULT fprogress %g\n", Fn<F1>("ZRV_FileProgress")(num(1)));
  } else if (c == "fstarted") {
    // Waits, leaving the queue alone, until the transfer has moved (progress above 0) or `ms` passed.
    const long long end = Now() + num(2);
    while (Fn<F1>("ZRV_FileProgress")(num(1)) <= 0.0f && Now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  } else if (c == "fcall") {
    const float f = a.size() > 2 ? Fn<F1>(a[1].c_str())(num(2)) : Fn<float (*)()>(a[1].c_str())();
    std::printf("RESULT %s %g\n", a[1].c_str(), f);
  } else if (c == "download" || c == "dlhandle") {
    using D = int32_t (*)(const char*, const char*, const char*, int32_t);
    int32_t r = Fn<D>(c == "download" ? "ZRV_Download" : "ZRV_DownloadGetHandle")(
        arg(1).c_str(), arg(2).c_str(), arg(3).c_str(), num(4));
    if (c == "dlhandle") vars["dl"] = std::to_string(r);
    std::printf("RESULT %s %d\n", c.c_str(), r);
  } else if (c == "exit") {
    // Ends the process at once, leaving the library to its unload handler.
    std::printf("OK exit\n");
    std::fflush(stdout);
    std::exit(0);
  } else if (c == "shutdown") {
    Fn<I0>("ZRV_Shutdown")();
    std::printf("OK shutdown\n");
  } else if (c == "echo") {
    std::printf("OK %s\n", arg(1).c_str());
  } else if (c == "stamp") {
    std::printf("RESULT stamp %s %lld\n", arg(1).c_str(), Now());
  } else {
    std::printf("ERROR unknown command %s\n", c.c_str());
    return false;
  }
  std::fflush(stdout);
  return true;
}

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream ss(line);
  std::string t;
  while (ss >> t) {
    if (t.size() > 1 && t[0] == '$' && vars.count(t.substr(1))) t = vars[t.substr(1)];
    out.push_back(t);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: zarvik_peer <libZarvik.so> <commands...> | -\n");
    return 2;
  }
  lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    std::printf("ERROR dlopen %s\n", dlerror());
    return 3;
  }
  std::vector<std::string> lines;
  if (argc == 3 && std::string(argv[2]) == "-") {
    std::string line;
    while (std::getline(std::cin, line)) lines.push_back(line);
  } else {
    std::string all;
    for (int i = 2; i < argc; ++i) {
      all += argv[i];
      all += ' ';
    }
    std::stringstream ss(all);
    std::string cmd;
    while (std::getline(ss, cmd, ';')) lines.push_back(cmd);
  }
  for (const std::string& line : lines) {
    if (!Run(Split(line))) {
      std::fflush(stdout);
      Fn<I0>("ZRV_Shutdown")();
      return 1;
    }
  }
  std::printf("OK done\n");
  std::fflush(stdout);
  return 0;
}
