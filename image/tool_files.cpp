/*
 * Moves whole files between disk and memory with POSIX calls, turning failures into ToolErrors.
 * Reading opens the file, checks its type and size on the open descriptor, then collects bytes
 * until the end. Writing fills a temporary file and renames it into place as the last step that
 * can fail. Two scope guards own the descriptor and the temporary name, so a throw at any step
 * cleans up without code of its own.
 */
#include "tool_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {

std::string in_quotes(const std::string& path) { return "'" + path + "'"; }

// Call it before anything else can change errno. In the throws below the message is complete
// before the guards unwind, so their close and unlink cannot alter it.
std::string errno_text() { return std::strerror(errno); }

// Closes a descriptor when it goes out of scope.
class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  ~FdGuard() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  int get() const { return fd_; }
  // Closes now and reports close's own failure, which may be a write error.
  bool close() {
    const int fd = fd_;
    // Cleared before closing, so the destructor does not close the same number a second time.
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Unlinks the temporary file unless the rename has taken it over.
class TempFileGuard {
 public:
  explicit TempFileGuard(std::string path) : path_(std::move(path)) {}
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;
  ~TempFileGuard() {
    // An empty path means that release() was called and there is nothing to remove.
    if (!path_.empty()) {
      ::unlink(path_.c_str());
    }
  }
  void release() { path_.clear(); }

 private:
  std::string path_;
};

// umask() can be read only by setting it, so it is set to 0 and put straight back. A mask of 022
// gives the output file mode 0644.
mode_t current_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

std::vector<uint8_t> read_input_file(const std::string& path, std::string_view role,
                                     uint64_t max_size, uint64_t min_size) {
  const std::string name = std::string(role) + " " + in_quotes(path);
  const std::string expected = "expected a readable file of " + std::to_string(min_size) + " to " +
                               std::to_string(max_size) + " bytes";
  const auto too_large = [&](uint64_t size) {
    return ToolError(name + ": " + std::to_string(size) + " bytes, more than the limit of " +
                     std::to_string(max_size) + " bytes");
  };

  FdGuard fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    throw ToolError(name + ": cannot open: " + errno_text() + " (" + expected + ")");
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    throw ToolError(name + ": cannot stat: " + errno_text() + " (" + expected + ")");
  }
  if (!S_ISREG(st.st_mode)) {
    throw ToolError(name + ": not a regular file (" + expected + ")");
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size > max_size) {
    throw too_large(size);
  }

  // Read to the end, not just st_size bytes, so a file that changes under
  // us is still measured by what was read.
  std::vector<uint8_t> bytes(size + 1);
  // The buffer has one byte more than the file reported, so an unchanged file ends without growing
  // it: 10 bytes go into 11, and the next read has room for 1 and returns 0. It also keeps the
  // first read of an empty file from asking for 0 bytes.
  size_t used = 0;
  for (;;) {
    if (used == bytes.size()) {
      // A full buffer means the file grew. Testing the limit before doubling keeps the buffer to
      // at most twice max_size.
      if (used > max_size) {
        throw too_large(used);
      }
      bytes.resize(bytes.size() * 2);
    }
    const ssize_t n = ::read(fd.get(), bytes.data() + used, bytes.size() - used);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw ToolError(name + ": cannot read: " + errno_text());
    }
    if (n == 0) {
      break;
    }
    used += static_cast<size_t>(n);
  }
  if (used < min_size) {
    throw ToolError(name + ": " + (used == 0 ? "empty" : std::to_string(used) + " bytes") + " (" +
                    expected + ")");
  }
  // The test in the loop runs only when the buffer is full. With a limit of 100, a file reported
  // as 60 bytes gets 61, then 122; if it ends at 110, only this test catches it.
  if (used > max_size) {
    throw too_large(used);
  }
  bytes.resize(used);
  return bytes;
}

void write_output_file(const std::string& path, std::span<const uint8_t> bytes) {
  const std::string name = "output " + in_quotes(path);
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  // A bare file name has no parent path; the folder is then the current one.
  if (folder.empty()) {
    folder = ".";
  }

  // The same folder means the same file system, which rename() needs. mkstemp() replaces the X's
  // in place, so temp_path then holds the real name.
  std::string temp_path = path + ".tmp-XXXXXX";
  FdGuard fd(::mkstemp(temp_path.data()));
  if (fd.get() < 0) {
    throw ToolError(name + ": cannot create a temporary file in " + in_quotes(folder.string()) +
                    ": " + errno_text());
  }
  TempFileGuard temp(temp_path);

  // mkstemp makes the file private; give it the mode a plain create would.
  if (::fchmod(fd.get(), 0666 & ~current_umask()) != 0) {
    throw ToolError(name + ": cannot set the mode of " + in_quotes(temp_path) + ": " +
                    errno_text());
  }
  // write() may take fewer bytes than asked, so the loop goes on from done.
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw ToolError(name + ": cannot write " + in_quotes(temp_path) + ": " + errno_text());
    }
    done += static_cast<size_t>(n);
  }
  // The contents must reach the disk before the rename, or a crash could leave path naming an
  // incomplete file. If fsync fails, close() is skipped and the guard closes the descriptor.
  if (::fsync(fd.get()) != 0 || !fd.close()) {
    throw ToolError(name + ": cannot write " + in_quotes(temp_path) + ": " + errno_text());
  }
  if (::rename(temp_path.c_str(), path.c_str()) != 0) {
    throw ToolError(name + ": cannot rename " + in_quotes(temp_path) + " to it: " + errno_text());
  }
  // The temporary name no longer exists after the rename, so the guard must not unlink it.
  temp.release();

  // Make the rename itself durable; the file is complete either way.
  FdGuard dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) {
    ::fsync(dir.get());
  }
}
