// Runs lp_Print against the recording console_write, with the format and
// the argument words in guarded memory (see guarded_memory.h).
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "console.h"
#include "guarded_memory.h"
#include "halt_seam.h"
#include "message_cases.h"
#include "recording_console.h"

struct FormatterRun {
  std::vector<ConsoleCall> calls;
  bool halted = false;
};

// The format and argument words of one message, in guarded memory for as
// long as the object lives.
class GuardedMessage {
 public:
  GuardedMessage(const std::string& format, const std::vector<ConsoleWord>& args)
      : format_(guarded_format(format)),
        format_size_(format.size()),
        args_(args.data(), args.size() * sizeof(ConsoleWord)) {}

  const char* format() const { return format_.bytes(); }
  size_t format_size() const { return format_size_; }

  // `hook` sees each call while lp_Print's frame is still live.
  FormatterRun run(std::function<void(const ConsoleCall&)> hook = nullptr) const {
    recording_console::reset();
    recording_console::on_call(std::move(hook));
    FormatterRun result;
    try {
      lp_Print(format(), reinterpret_cast<const ConsoleWord*>(args_.bytes()));
    } catch (const ConsoleHalted&) {
      result.halted = true;
    }
    result.calls = recording_console::calls();
    recording_console::reset();
    return result;
  }

 private:
  GuardedMemory format_;
  size_t format_size_;
  GuardedMemory args_;
};

inline FormatterRun run_formatter(const std::string& format, const std::vector<ConsoleWord>& args) {
  return GuardedMessage(format, args).run();
}

// What the formatter handed over before its end call, which must be last.
inline std::string received_before_end(const FormatterRun& run) {
  std::string bytes;
  for (size_t i = 0; i + 1 < run.calls.size(); ++i) {
    bytes += run.calls[i].bytes;
  }
  return bytes;
}

inline bool is_end_call(const ConsoleCall& call) {
  return call.length == 1 && call.bytes == std::string(1, '\0');
}
