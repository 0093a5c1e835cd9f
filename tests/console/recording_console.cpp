/*
 * Keeps the calls and the hook in one static state that lasts from message to message. Reset
 * before installing a hook, because reset drops the hook too.
 */
#include "recording_console.h"

#include <utility>

#include "console.h"

namespace {

struct State {
  std::vector<ConsoleCall> calls;
  std::function<void(const ConsoleCall&)> hook;
};

State& recorder() {
  static State instance;
  return instance;
}

}  // namespace

extern "C" void console_write(void* context, const char* buffer, int32_t length) {
  ConsoleCall call{context, buffer, length, {}};
  if (length > 0) {
    // Copied now, since a field buffer dies with the formatter's frame.
    call.bytes.assign(buffer, static_cast<size_t>(length));
  }
  State& s = recorder();
  // Recorded before the hook runs, so calls() already includes this call.
  s.calls.push_back(call);
  if (s.hook) {
    s.hook(call);
  }
}

namespace recording_console {

void reset() {
  recorder().calls.clear();
  recorder().hook = nullptr;
}

// A reference to the live list: copy it before reset() empties it.
const std::vector<ConsoleCall>& calls() { return recorder().calls; }

void on_call(std::function<void(const ConsoleCall&)> hook) { recorder().hook = std::move(hook); }

std::string received() {
  std::string bytes;
  for (const ConsoleCall& call : recorder().calls) {
    bytes += call.bytes;
  }
  return bytes;
}

}  // namespace recording_console
