// Files, folder listing and atomic whole-file writes over POSIX.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/stream/stream.h"

namespace platform::stream {

namespace {

// A buffered file. The C library requires a seek between a read and a following write (and the other
// way round), so the stream remembers which it did last.
class FileStream final : public Stream {
 public:
  // Takes ownership of the file, which Close or the destructor closes.
  FileStream(std::FILE* file, bool writable) : file_(file), writable_(writable) {}
  ~FileStream() override { Close(); }

  std::size_t Read(void* dst, std::size_t n) override {
    if (file_ == nullptr || dst == nullptr || n == 0) return 0;
    Switch(Op::Read);
    return std::fread(dst, 1, n, file_);
  }
  std::size_t Write(const void* src, std::size_t n) override {
    if (file_ == nullptr || !writable_ || src == nullptr || n == 0) return 0;
    Switch(Op::Write);
    return std::fwrite(src, 1, n, file_);
  }
  bool Seek(std::int64_t pos) override {
    if (file_ == nullptr || pos < 0) return false;
    // A read-only stream cannot be placed beyond its end. A writable one can, and a later write
    // there fills the gap with zeros.
    if (!writable_ && pos > Size()) return false;
    if (fseeko(file_, static_cast<off_t>(pos), SEEK_SET) != 0) return false;
    // A seek meets the C library's rule, so either a read or a write may come next.
    last_ = Op::None;
    return true;
  }
  std::int64_t Pos() const override {
    if (file_ == nullptr) return 0;
    const off_t p = ftello(file_);
    return p < 0 ? 0 : static_cast<std::int64_t>(p);
  }
  std::int64_t Size() const override {
    if (file_ == nullptr) return 0;
    if (writable_) std::fflush(file_);  // buffered writes count towards the size
    struct stat st {};
    if (fstat(fileno(file_), &st) != 0) return 0;
    return static_cast<std::int64_t>(st.st_size);
  }
  bool Writable() const override { return writable_; }
  // Clearing the pointer makes a second Close do nothing, so the destructor can follow an explicit
  // one. The other methods test for null.
  void Close() override {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
  }

 private:
  enum class Op { None, Read, Write };
  void Switch(Op next) {
    // Moving by 0 keeps the position but counts as the seek needed between reading and writing.
    if (last_ != Op::None && last_ != next) fseeko(file_, 0, SEEK_CUR);
    last_ = next;
  }

  std::FILE* file_;
  bool writable_;
  Op last_ = Op::None;
};

// Whatever is not a folder passes, devices and pipes included. A missing path passes too, so that
// the modes that create files can go on.
bool IsRegularOrMissing(const std::string& path, bool* exists) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    *exists = false;
    // Other failures, such as a parent folder that may not be searched, refuse the path.
    return errno == ENOENT;
  }
  *exists = true;
  return !S_ISDIR(st.st_mode);
}

}  // namespace

StreamPtr OpenFile(const std::string& path, FileMode mode) {
  if (path.empty()) return nullptr;
  bool exists = false;
  if (!IsRegularOrMissing(path, &exists)) return nullptr;  // folders are not files

  int flags = 0;
  const char* fdMode = "rb";
  bool writable = true;
  switch (mode) {
    case FileMode::ReadOnly:
      flags = O_RDONLY;
      fdMode = "rb";
      writable = false;
      break;
    case FileMode::ReadWrite:
      flags = O_RDWR;
      fdMode = "r+b";
      break;
    case FileMode::Create:
      // O_TRUNC does the emptying here; fdopen does not truncate, even with "w+b".
      flags = O_RDWR | O_CREAT | O_TRUNC;
      fdMode = "w+b";
      break;
    case FileMode::Append:
      // No O_APPEND: the stream only starts at the end, and a later Seek can move back and
      // overwrite.
      flags = O_RDWR | O_CREAT;
      fdMode = "r+b";
      break;
  }
  // O_CLOEXEC keeps programs started later from inheriting the descriptor. The 0644 applies only
  // to a newly created file and is narrowed by the umask.
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, fdMode);
  // No FILE owns the descriptor yet, so it has to be closed by hand.
  if (file == nullptr) {
    ::close(fd);
    return nullptr;
  }
  auto stream = std::make_unique<FileStream>(file, writable);
  if (mode == FileMode::Append) stream->SeekEnd();
  return stream;
}

// ------------------------------------------------------------------------------- folder listing

namespace {

class DirFolder final : public Folder {
 public:
  explicit DirFolder(DIR* dir) : dir_(dir) {}
  ~DirFolder() override { Close(); }

  // An empty string marks the end of the listing, and is also the answer after Close or a read
  // error. "." and ".." are passed on when readdir reports them.
  std::string Next() override {
    if (dir_ == nullptr) return {};
    for (;;) {
      errno = 0;
      dirent* entry = readdir(dir_);
      if (entry == nullptr) return {};
      if (entry->d_name[0] != '\0') return entry->d_name;
    }
  }
  void Close() override {
    if (dir_ != nullptr) closedir(dir_);
    dir_ = nullptr;
  }

 private:
  DIR* dir_;
};

}  // namespace

FolderPtr OpenFolder(const std::string& path) {
  if (path.empty()) return nullptr;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return nullptr;
  return std::make_unique<DirFolder>(dir);
}

// ---------------------------------------------------------------------------------- whole files

bool AtomicWriteFile(const std::string& path, std::string_view bytes) {
  if (path.empty() || path.back() == '/') return false;

  // The temporary file lives in the same folder so that the rename cannot cross file systems.
  std::string temp = path + ".XXXXXX";
  // Fills in the X's inside temp, so the string holds the real file name from here on.
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;

  bool ok = true;
  struct stat st {};
  // mkostemp creates the file readable by its owner only, so the mode is set by hand: that of the
  // file being replaced, or 0644 for a new one.
  const mode_t mode = stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  if (fchmod(fd, mode) != 0) ok = false;

  const char* p = bytes.data();
  std::size_t left = bytes.size();
  // One write may take fewer bytes than asked, so the loop goes on from where it stopped.
  while (ok && left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (ok && fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  // After a failure the old file is still in place, and only the temporary one is removed.
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

// The last line gets an ending too: "a" and "b" become the six bytes of "a\r\nb\r\n". An empty
// list writes an empty file.
bool AtomicWriteLines(const std::string& path, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return AtomicWriteFile(path, text);
}

}  // namespace platform::stream
