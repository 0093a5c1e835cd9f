// The formatter's calls to console_write: which buffer, which length, in
// which order, and where it stops.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formatter_harness.h"

using namespace std::string_literals;

namespace {

std::string describe(const ConsoleCall& call) {
  return "(buffer " + std::to_string(reinterpret_cast<uintptr_t>(call.buffer)) + ", length " +
         std::to_string(call.length) + ", \"" + call.bytes + "\")";
}

// Exact calls, with the run and letter buffers pointing into the format and
// every field in one buffer of the formatter's own.
void expect_calls(const char* format, size_t format_size, const FormatterRun& run,
                  const std::vector<ExpectedCall>& expected) {
  ASSERT_EQ(run.calls.size(), expected.size());
  const char* format_end = format + format_size;
  const auto inside_format = [&](const char* p) { return p >= format && p <= format_end; };
  const char* field_buffer = nullptr;
  for (size_t i = 0; i < expected.size(); ++i) {
    const ConsoleCall& call = run.calls[i];
    const ExpectedCall& want = expected[i];
    SCOPED_TRACE("call " + std::to_string(i) + " " + describe(call));
    EXPECT_EQ(call.context, nullptr);
    EXPECT_EQ(call.length, want.length);
    switch (want.what) {
      case ExpectedCall::Kind::run:
      case ExpectedCall::Kind::letter: EXPECT_EQ(call.buffer, format + want.offset); break;
      case ExpectedCall::Kind::field:
        EXPECT_FALSE(inside_format(call.buffer));
        if (field_buffer == nullptr) {
          field_buffer = call.buffer;
        }
        EXPECT_EQ(call.buffer, field_buffer) << "one field buffer per message";
        EXPECT_EQ(call.bytes, want.bytes);
        break;
      case ExpectedCall::Kind::end:
      case ExpectedCall::Kind::fatal:
        EXPECT_FALSE(inside_format(call.buffer));
        EXPECT_EQ(call.bytes, want.bytes);
        break;
    }
  }
  const bool ends_fatal = !expected.empty() && expected.back().what == ExpectedCall::Kind::fatal;
  EXPECT_EQ(run.halted, ends_fatal);
}

class MessageCalls : public testing::TestWithParam<MessageCase> {};

TEST_P(MessageCalls, match_table) {
  const MessageCase& c = GetParam();
  const GuardedMessage message(c.format, c.args);
  const FormatterRun run = message.run();
  EXPECT_EQ(run.halted, c.halts);
  expect_calls(message.format(), message.format_size(), run, c.calls);
}

INSTANTIATE_TEST_SUITE_P(formatter, MessageCalls, testing::ValuesIn(message_cases()),
                         [](const auto& info) { return info.param.name; });

// Printed text for the grammar and the conversions: what console_write
// receives before the end call. The argument words are exactly those the
// format may read; reading another faults.
struct TextCase {
  const char* name;
  std::string format;
  std::vector<ConsoleWord> args;
  std::string received;
};

void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

const ConsoleWord all_ones = 0xFFFFFFFF;
ConsoleWord word_of(int32_t value) {
  return static_cast<ConsoleWord>(static_cast<uint32_t>(value));
}

std::vector<TextCase> text_cases() {
  return {
      // Grammar: fixed order, each part at most once, the rest is the letter.
      {"long_prefix_is_dropped", "%ld", {5}, "5"},
      {"long_prefix_before_flags", "%l08x", {0xABC}, "00000abc"},
      {"second_l_is_the_letter", "%ll", {}, "l"},
      {"l_after_flag_is_the_letter", "%-l5d", {}, "l5d"},
      {"minus_after_zero_is_the_letter", "%0-5d", {}, "-5d"},
      {"second_minus_is_the_letter", "%--5d", {}, "-5d"},
      {"second_dot_is_the_letter", "%.5.d", {}, ".d"},
      {"zero_flag_then_width_digit_zero", "%005d", {7}, "00007"},
      {"precision_is_dropped_for_numbers", "%.5d", {7}, "7"},
      {"precision_is_dropped_for_strings", "%5.3s", {string_word("abcdef")}, "abcdef"},
      {"left_adjusted_number", "%-5d]", {42}, "42   ]"},
      {"left_adjusted_negative_with_zero_flag", "%-05d]", {word_of(-42)}, "-42  ]"},
      {"zero_padded_sign_first", "%06d", {word_of(-42)}, "-00042"},
      {"space_padded_sign_last", "%6d", {word_of(-42)}, "   -42"},
      // The format ends inside a conversion: nothing printed, no word read.
      {"ends_after_percent", "abc%", {}, "abc"},
      {"ends_after_l", "abc%l", {}, "abc"},
      {"ends_after_minus", "abc%-", {}, "abc"},
      {"ends_after_zero", "abc%0", {}, "abc"},
      {"ends_in_width", "abc%12", {}, "abc"},
      {"ends_after_dot", "abc%1.", {}, "abc"},
      {"ends_in_precision", "abc%l-012.34", {}, "abc"},
      // Letters that are no conversion: the letter itself, no word read,
      // flags and width dropped.
      {"percent", "%%", {}, "%"},
      {"percent_with_flags", "%-08%", {}, "%"},
      {"upper_b", "%B", {}, "B"},
      {"upper_c", "%C", {}, "C"},
      {"upper_s", "%S", {}, "S"},
      {"i", "%i", {}, "i"},
      {"p", "%p", {}, "p"},
      {"h", "%hd", {}, "hd"},
      {"upper_l", "%Ld", {}, "Ld"},
      {"plus", "%+d", {}, "+d"},
      {"hash", "%#x", {}, "#x"},
      {"star", "%*d", {}, "*d"},
      {"line_feed", "%\n", {}, "\n"},
      {"byte_0x80", "%\x80", {}, "\x80"},
      {"byte_0xff", "%5\xff", {}, "\xff"},
      // Conversions.
      {"most_negative", "%d", {0x80000000}, "-2147483648"},
      {"most_positive", "%d", {0x7FFFFFFF}, "2147483647"},
      {"upper_d", "%D", {word_of(-5)}, "-5"},
      {"unsigned_all_ones", "%u", {all_ones}, "4294967295"},
      {"upper_u_is_unsigned", "%U", {0x80000000}, "2147483648"},
      {"octal_all_ones", "%o", {all_ones}, "37777777777"},
      {"upper_o", "%O", {8}, "10"},
      {"binary_all_ones", "%b", {all_ones}, std::string(32, '1')},
      {"binary_zero_padded", "%08b", {5}, "00000101"},
      {"hex_upper", "%X", {0xABC}, "ABC"},
      {"hex_zero", "%x", {0}, "0"},
      {"hex_lower", "%x", {0xDEADBEEF}, "deadbeef"},
      {"character_low_byte_only", "%c", {0x1234}, "4"},
      {"character_right_adjusted", "%3c]", {'x'}, "  x]"},
      {"character_left_adjusted", "%-3c]", {'x'}, "x  ]"},
      {"nul_character_left_adjusted", "%-3c", {0}, "\0  "s},
      {"nul_character_width_one", "%1c", {0}, "\0"s},
      {"string_plain", "%s", {string_word("hello")}, "hello"},
      {"empty_string_width_one", "[%1s]", {string_word("")}, "[ ]"},
      {"string_zero_flag_pads_spaces", "%08s", {string_word("hello")}, "   hello"},
      {"string_left_adjusted", "%-8s]", {string_word("hello")}, "hello   ]"},
      {"string_wider_than_width", "%-3s]", {string_word("hello")}, "hello]"},
      {"words_in_order",
       "%d %s %x %c %u",
       {word_of(-1), string_word("two"), 3, '4', 5},
       "-1 two 3 4 5"},
      // Widths parse modulo 2^32 and read as signed.
      {"width_minus_one_number", "%4294967295d]", {5}, "5]"},
      {"width_minus_one_string", "%4294967295s]", {string_word("hello")}, "hello]"},
      {"width_most_negative", "%2147483648d]", {5}, "5]"},
      {"width_wraps_to_six", "%4294967302d]", {5}, "     5]"},
      {"width_wraps_to_256", "%4294967552d", {5}, std::string(255, ' ') + "5"},
  };
}

class PrintedText : public testing::TestWithParam<TextCase> {};

TEST_P(PrintedText, matches) {
  const TextCase& c = GetParam();
  const FormatterRun run = run_formatter(c.format, c.args);
  ASSERT_FALSE(run.halted);
  ASSERT_FALSE(run.calls.empty());
  EXPECT_TRUE(is_end_call(run.calls.back()));
  EXPECT_EQ(received_before_end(run), c.received);
}

INSTANTIATE_TEST_SUITE_P(formatter, PrintedText, testing::ValuesIn(text_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The 256-byte limit holds for every converting letter. Each argument
// prints as "1", so a 256-byte field is 255 spaces and "1".
class FieldLimit : public testing::TestWithParam<char> {
 protected:
  ConsoleWord argument() const {
    return GetParam() == 's' ? string_word("1") : GetParam() == 'c' ? '1' : 1;
  }
  std::string format_for(const char* width) const { return "%"s + width + GetParam(); }
};

TEST_P(FieldLimit, width_256_is_one_full_field) {
  const FormatterRun run = run_formatter(format_for("256"), {argument()});
  ASSERT_FALSE(run.halted);
  ASSERT_EQ(run.calls.size(), 4u);  // empty run, field, empty run, end
  EXPECT_EQ(run.calls[1].bytes, std::string(255, ' ') + "1");
}

// Nothing of the offending field is written: the previous field is still
// whole in the buffer when the fatal message goes out.
TEST_P(FieldLimit, width_257_stops_before_writing_the_field) {
  const char* field_buffer = nullptr;
  std::string buffer_at_fatal;
  const GuardedMessage message("%256d" + format_for("257"), {1, argument()});
  const FormatterRun run = message.run([&](const ConsoleCall& call) {
    if (call.length == 256) {
      field_buffer = call.buffer;
    } else if (call.length == 24 && field_buffer != nullptr) {
      buffer_at_fatal.assign(field_buffer, 256);
    }
  });
  EXPECT_TRUE(run.halted);
  const std::vector<ConsoleCall>& calls = run.calls;
  ASSERT_EQ(calls.size(), 4u);  // empty run, field, empty run, fatal
  EXPECT_EQ(calls[3].bytes, "fatal error in lp_Print!");
  EXPECT_EQ(buffer_at_fatal, std::string(255, ' ') + "1");
}

INSTANTIATE_TEST_SUITE_P(formatter, FieldLimit,
                         testing::Values('b', 'c', 'd', 'D', 'o', 'O', 's', 'u', 'U', 'x', 'X'),
                         [](const auto& info) { return std::string("letter_") + info.param; });

TEST(string_limit, string_of_256_prints_whole) {
  const std::string text(256, 's');
  const FormatterRun run = run_formatter("%s", {string_word(text.c_str())});
  ASSERT_FALSE(run.halted);
  EXPECT_EQ(received_before_end(run), text);
}

// The string's own length counts, whatever width or adjustment asks for.
TEST(string_limit, string_of_257_stops_whatever_the_width) {
  const std::string text(257, 's');
  for (const char* format : {"%s", "%1s", "%-s", "%-10s", "%0256s", "%4294967295s"}) {
    SCOPED_TRACE(format);
    const FormatterRun run = run_formatter(format, {string_word(text.c_str())});
    EXPECT_TRUE(run.halted);
    ASSERT_EQ(run.calls.size(), 2u);
    EXPECT_EQ(run.calls[1].bytes, "fatal error in lp_Print!");
  }
}

TEST(width_limit, wrapped_width_257_stops) {
  const FormatterRun run = run_formatter("%4294967553d", {5});
  EXPECT_TRUE(run.halted);
}

// On a 64-bit host an argument word is wider than 32 bits: numbers take
// its low half, "%s" the whole address.
TEST(host_words, numbers_use_the_low_32_bits) {
  if constexpr (sizeof(ConsoleWord) <= 4) {
    GTEST_SKIP() << "words are 32 bits here";
  } else {
    const ConsoleWord high = ConsoleWord{0xDEADBEEF} << 32;
    const FormatterRun run =
        run_formatter("%d %x %u %c", {high | 5, high, high | 0xFFFFFFFF, high | 'A'});
    EXPECT_EQ(received_before_end(run), "5 0 4294967295 A");
  }
}

}  // namespace
