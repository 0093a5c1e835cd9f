// format_number: the field's bytes, its length, and nothing written past it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console.h"

namespace {

// One call and its result: the fields up to upper are the arguments after the destination, in call
// order, and text is the exact field expected. The rows are positional, so reordering fields would
// silently change their meaning.
struct NumberCase {
  uint32_t value;
  uint32_t base;
  uint32_t negative;
  int32_t width;
  uint32_t left_adjust;
  char pad_char;
  uint32_t upper;
  std::string text;
};

// Leaves out the expected text, which a failed comparison prints itself.
std::string describe(const NumberCase& c) {
  return "value " + std::to_string(c.value) + " base " + std::to_string(c.base) + " negative " +
         std::to_string(c.negative) + " width " + std::to_string(c.width) + " left " +
         std::to_string(c.left_adjust) + " pad '" + c.pad_char + "' upper " +
         std::to_string(c.upper);
}

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter of a
// failing case.
void PrintTo(const NumberCase& c, std::ostream* out) { *out << describe(c); }

constexpr char zero = '0';
constexpr char space = ' ';

// The value is a magnitude and negative only adds the sign, so 2147483648 prints with or without a
// minus. Zero padding goes between sign and digits: 42, negative, width 6 gives "-", three zeros,
// "42". Space padding goes before the sign, and left adjustment pads with spaces on the right even
// when pad_char is zero. Width is a minimum: 345 at width 2 stays whole, and a zero or negative
// width pads nothing.
const NumberCase worked_examples[] = {
    {42, 10, 0, 0, 0, space, 0, "42"},
    {0, 10, 0, 0, 0, space, 0, "0"},
    {0, 16, 0, 4, 0, zero, 0, "0000"},
    {42, 10, 0, 6, 0, zero, 0, "000042"},
    {42, 10, 1, 6, 0, zero, 0, "-00042"},
    {42, 10, 1, 6, 0, space, 0, "   -42"},
    {42, 10, 1, 6, 1, space, 0, "-42   "},
    {42, 10, 1, 6, 1, zero, 0, "-42   "},
    {42, 10, 0, 6, 1, zero, 0, "42    "},
    {42, 10, 0, 3, 1, space, 0, "42 "},
    {42, 10, 0, 2, 0, zero, 0, "42"},
    {42, 10, 0, -5, 0, space, 0, "42"},
    {42, 10, 0, INT32_MIN, 0, zero, 0, "42"},
    {2147483648u, 10, 1, 0, 0, space, 0, "-2147483648"},
    {2147483648u, 10, 0, 0, 0, space, 0, "2147483648"},
    {2147483648u, 10, 1, 14, 0, zero, 0, "-0002147483648"},
    {4294967295u, 10, 0, 0, 0, space, 0, "4294967295"},
    {4294967295u, 8, 0, 0, 0, space, 0, "37777777777"},
    {4294967295u, 2, 0, 0, 0, space, 0, std::string(32, '1')},
    {4294967295u, 16, 0, 0, 0, space, 1, "FFFFFFFF"},
    {3, 10, 1, 5, 0, zero, 0, "-0003"},
    {345, 10, 1, 2, 0, zero, 0, "-345"},
    {345, 10, 1, 4, 0, zero, 0, "-345"},
    {5, 2, 0, 8, 0, space, 0, "     101"},
    {5, 2, 0, 8, 0, zero, 0, "00000101"},
    {8, 8, 0, 0, 0, space, 0, "10"},
    {0xABC, 16, 0, 2, 0, space, 1, "ABC"},
    {0xABC, 16, 0, 8, 0, zero, 0, "00000abc"},
    {0xABC, 16, 0, 8, 1, zero, 0, "abc     "},
    {0x80001000, 16, 0, 8, 0, zero, 0, "80001000"},
    {10, 16, 0, 3, 1, space, 1, "A  "},
    // Every hex digit, both cases.
    {0x01234567, 16, 0, 0, 0, space, 0, "1234567"},
    {0x89ABCDEF, 16, 0, 0, 0, space, 0, "89abcdef"},
    {0x89ABCDEF, 16, 0, 0, 0, space, 1, "89ABCDEF"},
    // A width equal to the text adds nothing; a sign counts in the text.
    {42, 10, 1, 3, 0, zero, 0, "-42"},
    {42, 10, 1, 3, 1, space, 0, "-42"},
    // Flags are set by any non-zero value.
    {42, 10, 2, 6, 0, zero, 0, "-00042"},
    {42, 10, 0x80000000, 6, 0x100, space, 0, "-42   "},
    {0xAB, 16, 0, 0, 0, space, 0xFFFFFFFF, "AB"},
    // Widths as large as the formatter allows.
    {5, 10, 0, 256, 0, space, 0, std::string(255, ' ') + "5"},
    {5, 10, 1, 256, 0, zero, 0, "-" + std::string(254, '0') + "5"},
    {5, 10, 1, 256, 1, zero, 0, "-5" + std::string(254, ' ')},
};

class NumberText : public testing::TestWithParam<NumberCase> {};

// The field fills exactly its length; the bytes after it keep what they held.
TEST_P(NumberText, fills_exactly_the_field) {
  const NumberCase& c = GetParam();
  SCOPED_TRACE(describe(c));
  // The 16 spare bytes hold 0xAA, which no expected text contains, so a write just past the field,
  // even a terminating NUL, shows up.
  std::vector<char> dest(c.text.size() + 16, '\xAA');
  const int32_t length = format_number(dest.data(), c.value, c.base, c.negative, c.width,
                                       c.left_adjust, c.pad_char, c.upper);
  // Stops here on a wrong length, before the contents are compared.
  ASSERT_EQ(length, static_cast<int32_t>(c.text.size()));
  EXPECT_EQ(std::string(dest.data(), c.text.size()), c.text);
  EXPECT_EQ(std::string(dest.data() + c.text.size(), 16), std::string(16, '\xAA'));
}

// Without a name generator the cases are named by index, so a row inserted in the middle renumbers
// those after it.
INSTANTIATE_TEST_SUITE_P(format_number, NumberText, testing::ValuesIn(worked_examples));

// "upper" only concerns the digits ten to fifteen.
TEST(format_number_upper, changes_nothing_below_base_16) {
  for (uint32_t base : {2u, 8u, 10u}) {
    for (uint32_t value : {0u, 7u, 255u, 0x12345678u, 0xFFFFFFFFu}) {
      // Base 2 needs the most room: 0xFFFFFFFF takes 32 digits, and width 0 adds no padding.
      char lower[40];
      char upper[40];
      const int32_t lower_length = format_number(lower, value, base, 0, 0, 0, ' ', 0);
      const int32_t upper_length = format_number(upper, value, base, 0, 0, 0, ' ', 1);
      ASSERT_EQ(lower_length, upper_length);
      // The strings are built from the returned lengths because the field carries no terminator.
      EXPECT_EQ(std::string(lower, lower_length), std::string(upper, upper_length))
          << "base " << base << " value " << value;
    }
  }
}

}  // namespace
