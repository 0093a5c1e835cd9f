// Whole messages through the formatter: the calls it must make to
// console_write and the bytes that must reach the line. Shared by the tests
// against a recording console_write and the tests down to the fake UART.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <ostream>
#include <string>
#include <vector>

#include "console.h"

struct ExpectedCall {
  enum class Kind {
    run,     // a literal run, straight from the format at `offset`
    letter,  // a byte that is no conversion, straight from the format at `offset`
    field,   // the field buffer holding `bytes` (or `length` < 0: nothing)
    end,     // the end call: the one-byte end string
    fatal,   // the fatal message
  };
  Kind what;
  size_t offset;
  int32_t length;
  std::string bytes;
};

inline ExpectedCall run(size_t offset, int32_t length) {
  return {ExpectedCall::Kind::run, offset, length, {}};
}
inline ExpectedCall letter(size_t offset) { return {ExpectedCall::Kind::letter, offset, 1, {}}; }
inline ExpectedCall field(const std::string& bytes) {
  return {ExpectedCall::Kind::field, 0, static_cast<int32_t>(bytes.size()), bytes};
}
inline ExpectedCall negative_field(int32_t length) {
  return {ExpectedCall::Kind::field, 0, length, {}};
}
inline ExpectedCall end() { return {ExpectedCall::Kind::end, 0, 1, std::string(1, '\0')}; }
inline ExpectedCall fatal() {
  return {ExpectedCall::Kind::fatal, 0, 24, "fatal error in lp_Print!"};
}

struct MessageCase {
  std::string name;
  std::string format;
  std::vector<ConsoleWord> args;  // exactly the words the format may read
  std::vector<ExpectedCall> calls;
  std::string wire;  // bytes on the line, CR after LF included
  bool halts;        // ends in the fatal stop
};

std::vector<MessageCase> message_cases();

// Test failures name the case rather than dump its bytes.
inline void PrintTo(const MessageCase& c, std::ostream* out) { *out << c.name; }

// String arguments that outlive every test.
ConsoleWord string_word(const char* text);
