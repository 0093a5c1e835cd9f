// Read-only bytes that end right where an inaccessible page begins. Any
// write to them, and any read past their end, faults at once, which is how
// the tests show that the formatter never writes its format, stops at the
// format's NUL and reads no argument word beyond those it needs.
#pragma once

#include <stddef.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

class GuardedMemory {
 public:
  GuardedMemory(const void* data, size_t size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t data_pages = (size + page - 1) / page;
    mapping_size_ = (data_pages + 1) * page;
    void* mapping =
        mmap(nullptr, mapping_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
      throw std::runtime_error("guarded_memory: mmap failed");
    }
    mapping_ = static_cast<char*>(mapping);
    char* guard = mapping_ + data_pages * page;
    start_ = guard - size;
    if (size != 0) {
      memcpy(start_, data, size);
    }
    if (mprotect(mapping_, data_pages * page, PROT_READ) != 0 ||
        mprotect(guard, page, PROT_NONE) != 0) {
      munmap(mapping_, mapping_size_);
      throw std::runtime_error("guarded_memory: mprotect failed");
    }
  }
  ~GuardedMemory() { munmap(mapping_, mapping_size_); }
  GuardedMemory(const GuardedMemory&) = delete;
  GuardedMemory& operator=(const GuardedMemory&) = delete;

  const char* bytes() const { return start_; }

 private:
  char* mapping_ = nullptr;
  size_t mapping_size_ = 0;
  char* start_ = nullptr;
};

// A NUL-terminated format whose NUL is the last readable byte.
inline GuardedMemory guarded_format(const std::string& format) {
  return GuardedMemory(format.c_str(), format.size() + 1);
}
