// A console_write that records its calls instead of sending, for tests of
// the formatter. Like the real one it reads a buffer only for a positive
// length.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

struct ConsoleCall {
  const void* context;
  const char* buffer;
  int32_t length;
  std::string bytes;  // the buffer's bytes when length > 0
};

namespace recording_console {

void reset();
const std::vector<ConsoleCall>& calls();

// Called at each call, while the caller's frame (and so its field buffer)
// is still live.
void on_call(std::function<void(const ConsoleCall&)> hook);

// Everything handed over, end call included, as one string.
std::string received();

}  // namespace recording_console
