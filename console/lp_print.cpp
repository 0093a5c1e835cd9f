// The formatter. Literal runs and letters that are no conversion go to
// console_write straight from the format; each conversion builds its field
// in one stack buffer. It knows nothing of the device and keeps nothing
// between calls.
#include "console.h"

namespace {

// Longest literal run or field. The field buffer holds exactly this much,
// and runs share the limit so that one rule covers all output.
constexpr int32_t output_limit = 256;

// Texts start on a 4-byte boundary, as the image's layout requires.
alignas(4) constexpr char fatal_message[] = "fatal error in lp_Print!";
alignas(4) constexpr char end_string[] = "";
static_assert(sizeof(fatal_message) - 1 == 24, "sent without its NUL");

// Nothing of the offending run or field has been sent or written.
[[noreturn]] void fatal_stop() {
  console_write(nullptr, fatal_message, sizeof(fatal_message) - 1);
  console_halt();
}

bool is_digit(char byte) { return byte >= '0' && byte <= '9'; }

// What "%" ["l"] ["-"] ["0"] [digits] ["." [digits]] letter says before its
// letter; "l" and the precision are parsed and dropped.
struct Conversion {
  uint32_t left_adjust;
  char pad_char;
  int32_t width;
};

// Parses from the byte after "%"; returns the position of the letter,
// which is whatever byte no earlier part took.
const char* parse_conversion(const char* position, Conversion& conv) {
  if (*position == 'l') {
    ++position;
  }
  conv.left_adjust = 0;
  if (*position == '-') {
    conv.left_adjust = 1;
    ++position;
  }
  conv.pad_char = ' ';
  if (*position == '0') {
    conv.pad_char = '0';
    ++position;
  }
  // Wraps modulo 2^32 and is then read as signed, as the board's own
  // arithmetic would: "4294967295" is -1.
  uint32_t width = 0;
  for (; is_digit(*position); ++position) {
    width = width * 10 + static_cast<uint32_t>(*position - '0');
  }
  conv.width = static_cast<int32_t>(width);
  // There is no precision: it is skipped.
  if (*position == '.') {
    ++position;
    while (is_digit(*position)) {
      ++position;
    }
  }
  return position;
}

void fill(char* field, int32_t from, int32_t to, char byte) {
  for (int32_t i = from; i < to; ++i) {
    field[i] = byte;
  }
}

void send_number(char* field, const Conversion& conv, uint32_t value, uint32_t base,
                 uint32_t negative, uint32_t upper) {
  // No number's own text exceeds 32 bytes, so only the width can overflow.
  if (conv.width > output_limit) {
    fatal_stop();
  }
  const int32_t length = format_number(field, value, base, negative, conv.width, conv.left_adjust,
                                       conv.pad_char, upper);
  console_write(nullptr, field, length);
}

void send_signed(char* field, const Conversion& conv, uint32_t word) {
  // 0x80000000 negates to itself and prints as 2147483648 with its sign.
  if (static_cast<int32_t>(word) < 0) {
    send_number(field, conv, 0u - word, 10, 1, 0);
  } else {
    send_number(field, conv, word, 10, 0, 0);
  }
}

// Space-padded whatever the flags. A width that wrapped negative gives a
// negative length: nothing is written, and console_write sends nothing.
void send_character(char* field, const Conversion& conv, char character) {
  if (conv.width > output_limit) {
    fatal_stop();
  }
  const int32_t length = conv.width == 0 ? 1 : conv.width;
  if (length > 0) {
    if (conv.left_adjust != 0) {
      field[0] = character;
      fill(field, 1, length, ' ');
    } else {
      fill(field, 0, length - 1, ' ');
      field[length - 1] = character;
    }
  }
  console_write(nullptr, field, length);
}

// Space-padded up to the width, never cut.
void send_string(char* field, const Conversion& conv, const char* string) {
  const char* end = string;
  while (*end != '\0') {
    ++end;
  }
  const ptrdiff_t string_length = end - string;
  const ptrdiff_t length = conv.width > string_length ? conv.width : string_length;
  if (length > output_limit) {
    fatal_stop();
  }
  const int32_t pad = static_cast<int32_t>(length - string_length);
  char* text = field;
  if (conv.left_adjust != 0) {
    fill(field, static_cast<int32_t>(string_length), static_cast<int32_t>(length), ' ');
  } else {
    fill(field, 0, pad, ' ');
    text += pad;
  }
  for (ptrdiff_t i = 0; i < string_length; ++i) {
    text[i] = string[i];
  }
  console_write(nullptr, field, static_cast<int32_t>(length));
}

// Numbers use the argument word's low 32 bits (all of it on the board).
uint32_t number_word(ConsoleWord word) { return static_cast<uint32_t>(word); }

// Sends the field of the conversion whose letter is at `letter`,
// taking an argument word only for a converting letter.
void send_field(char* field, const Conversion& conv, const char* letter,
                const ConsoleWord*& next_word) {
  switch (*letter) {
    case 'b': send_number(field, conv, number_word(*next_word++), 2, 0, 0); break;
    case 'd':
    case 'D': send_signed(field, conv, number_word(*next_word++)); break;
    case 'o':
    case 'O': send_number(field, conv, number_word(*next_word++), 8, 0, 0); break;
    case 'u':
    case 'U': send_number(field, conv, number_word(*next_word++), 10, 0, 0); break;
    case 'x': send_number(field, conv, number_word(*next_word++), 16, 0, 0); break;
    case 'X': send_number(field, conv, number_word(*next_word++), 16, 0, 1); break;
    case 'c': send_character(field, conv, static_cast<char>(*next_word++)); break;
    case 's': send_string(field, conv, reinterpret_cast<const char*>(*next_word++)); break;
    default:
      // Not a conversion ("%%" among them): the letter itself, from the format.
      console_write(nullptr, letter, 1);
      break;
  }
}

}  // namespace

extern "C" void lp_Print(const char* format, const ConsoleWord* arg_words) {
  char field[output_limit];  // reused by every conversion of the message
  const ConsoleWord* next_word = arg_words;
  const char* run = format;
  for (;;) {
    const char* stop = run;
    while (*stop != '%' && *stop != '\0') {
      ++stop;
    }
    if (stop - run > output_limit) {
      fatal_stop();
    }
    // Sent even when empty.
    console_write(nullptr, run, static_cast<int32_t>(stop - run));
    if (*stop == '\0') {
      // The end string: its one byte is its NUL.
      console_write(nullptr, end_string, 1);
      return;
    }
    Conversion conv;
    const char* letter = parse_conversion(stop + 1, conv);
    if (*letter == '\0') {
      // The format ended inside the conversion: it prints nothing, and
      // the next run is the empty one at the NUL.
      run = letter;
      continue;
    }
    send_field(field, conv, letter, next_word);
    run = letter + 1;
  }
}
