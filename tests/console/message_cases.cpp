/*
 * Builds the table that two parameterised suites walk: one compares each row's calls with the
 * recorded ones, the other its wire bytes with the fake UART's. Both expectations describe the
 * same message, so a change to a row's format or words has to be carried into both.
 */
#include "message_cases.h"

using namespace std::string_literals;

// Stores the address, not the text, so the characters must stay alive until the formatter has run;
// the table passes literals.
ConsoleWord string_word(const char* text) { return reinterpret_cast<ConsoleWord>(text); }

// Offsets count format bytes: in "ab%dc\n" the conversion fills bytes 2 and 3, so the second run
// is run(4, 2), and the wire gains a CR after the LF. A run is expected before each conversion
// even when empty, hence run(0, 0) first for "%d%d". A lone NUL field has the same bytes as the
// end call and leaves nothing on the wire, while " \0" arrives whole. Width 4294967295 is 2^32 -
// 1, which reads as -1.
std::vector<MessageCase> message_cases() {
  // The longest run that is still sent. With "%%" after it, the percents sit at 256 and 257, so
  // the letter is at 257 and the next run at 258.
  const std::string run_256(256, 'r');
  const std::string run_257(257, 'r');
  // clang-format off
  return {
      {"number_between_runs", "ab%dc\n", {7},
       {run(0, 2), field("7"), run(4, 2), end()}, "ab7c\n\r", false},
      {"kernel_start_line", "Starting kernel at %08x...\n\n", {0x80001000},
       {run(0, 19), field("80001000"), run(23, 5), end()},
       "Starting kernel at 80001000...\n\r\n\r", false},
      {"empty_runs_around_conversions", "%d%d", {1, 2},
       {run(0, 0), field("1"), run(2, 0), field("2"), run(4, 0), end()}, "12", false},
      {"empty_format", "", {}, {run(0, 0), end()}, "", false},
      {"format_ends_inside_conversion", "abc%-05.3", {},
       {run(0, 3), run(9, 0), end()}, "abc", false},
      {"left_adjust_ignores_zero_flag", "%-08x]", {0xABC},
       {run(0, 0), field("abc     "), run(5, 1), end()}, "abc     ]", false},
      {"zero_padded_negative", "%05d]", {static_cast<ConsoleWord>(-3)},
       {run(0, 0), field("-0003"), run(4, 1), end()}, "-0003]", false},
      {"unknown_letter_takes_no_word", "%i %d", {1, 2},
       {run(0, 0), letter(1), run(2, 1), field("1"), run(5, 0), end()}, "i 1", false},
      {"percent_with_width", "%5%]", {},
       {run(0, 0), letter(2), run(3, 1), end()}, "%]", false},
      {"nul_character_alone", "%c", {0},
       {run(0, 0), field("\0"s), run(2, 0), end()}, "", false},
      {"nul_character_with_width", "%2c]", {0},
       {run(0, 0), field(" \0"s), run(3, 1), end()}, " \0]"s, false},
      {"character_ignores_zero_flag", "%05c]", {0x41},
       {run(0, 0), field("    A"), run(4, 1), end()}, "    A]", false},
      {"string_never_cut", "%3s]", {string_word("hello")},
       {run(0, 0), field("hello"), run(3, 1), end()}, "hello]", false},
      {"empty_string", "%s]", {string_word("")},
       {run(0, 0), field(""), run(2, 1), end()}, "]", false},
      {"fatal_width_after_output", "ab%d%257d", {1, 2},
       {run(0, 2), field("1"), run(4, 0), fatal()}, "ab1fatal error in lp_Print!", true},
      // The limit is per run.
      {"run_of_256_is_sent", run_256, {}, {run(0, 256), end()}, run_256, false},
      {"run_of_257_is_fatal", run_257, {}, {fatal()}, "fatal error in lp_Print!", true},
      {"runs_of_256_around_percent", run_256 + "%%" + run_256, {},
       {run(0, 256), letter(257), run(258, 256), end()}, run_256 + "%" + run_256, false},
      {"fatal_run_after_output", "%d" + run_257, {5},
       {run(0, 0), field("5"), fatal()}, "5fatal error in lp_Print!", true},
      {"fatal_message_has_no_line_end", "x\n%257s", {string_word("")},
       {run(0, 2), fatal()}, "x\n\rfatal error in lp_Print!", true},
      // A width that wraps negative gives a negative field length.
      {"character_width_wraps_negative", "%4294967295c]", {0x41},
       {run(0, 0), negative_field(-1), run(12, 1), end()}, "]", false},
  };
  // clang-format on
}
