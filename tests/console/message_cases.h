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

struct expected_call {
  enum class kind {
    run,     // a literal run, straight from the format at `offset`
    letter,  // a byte that is no conversion, straight from the format at `offset`
    field,   // the field buffer holding `bytes` (or `length` < 0: nothing)
    end,     // the end call: the one-byte end string
    fatal,   // the fatal message
  };
  kind what;
  size_t offset;
  int32_t length;
  std::string bytes;
};

inline expected_call run(size_t offset, int32_t length) {
  return {expected_call::kind::run, offset, length, {}};
}
inline expected_call letter(size_t offset) { return {expected_call::kind::letter, offset, 1, {}}; }
inline expected_call field(const std::string& bytes) {
  return {expected_call::kind::field, 0, static_cast<int32_t>(bytes.size()), bytes};
}
inline expected_call negative_field(int32_t length) {
  return {expected_call::kind::field, 0, length, {}};
}
inline expected_call end() { return {expected_call::kind::end, 0, 1, std::string(1, '\0')}; }
inline expected_call fatal() {
  return {expected_call::kind::fatal, 0, 24, "fatal error in lp_Print!"};
}

struct message_case {
  std::string name;
  std::string format;
  std::vector<console_word> args;  // exactly the words the format may read
  std::vector<expected_call> calls;
  std::string wire;  // bytes on the line, CR after LF included
  bool halts;        // ends in the fatal stop
};

std::vector<message_case> message_cases();

// Test failures name the case rather than dump its bytes.
inline void PrintTo(const message_case& c, std::ostream* out) { *out << c.name; }

// String arguments that outlive every test.
console_word string_word(const char* text);
