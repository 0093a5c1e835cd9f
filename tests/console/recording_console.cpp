/*
 * Stands in for console_write at link time: each call is appended to one shared record and then
 * shown to an optional hook. Tests call reset() first, because the record outlives each test.
 */
#include "recording_console.h"

#include <utility>

#include "console.h"

namespace {

struct state {
  std::vector<console_call> calls;
  std::function<void(const console_call&)> hook;
};

state& recorder() {
  static state instance;
  return instance;
}

}  // namespace

extern "C" void console_write(void* context, const char* buffer, int32_t length) {
  console_call call{context, buffer, length, {}};
  if (length > 0) {
    // Copied during the call, because the buffer may be gone once the caller returns.
    call.bytes.assign(buffer, static_cast<size_t>(length));
  }
  state& s = recorder();
  s.calls.push_back(call);
  if (s.hook) {
    // Runs after the push, so calls() already includes this call.
    s.hook(call);
  }
}

namespace recording_console {

void reset() {
  recorder().calls.clear();
  recorder().hook = nullptr;
}

const std::vector<console_call>& calls() { return recorder().calls; }

void on_call(std::function<void(const console_call&)> hook) { recorder().hook = std::move(hook); }

std::string received() {
  std::string bytes;
  for (const console_call& call : recorder().calls) {
    bytes += call.bytes;
  }
  return bytes;
}

}  // namespace recording_console
