// One number as text, built backwards in the caller's buffer and turned
// around in place: no buffer and no digit table of its own.
#include "console.h"

namespace {

char digit_char(uint32_t digit, uint32_t upper) {
  if (digit < 10) {
    return static_cast<char>('0' + digit);
  }
  return static_cast<char>((upper != 0 ? 'A' : 'a') + (digit - 10));
}

void fill(char* dest, int32_t from, int32_t to, char byte) {
  for (int32_t i = from; i < to; ++i) {
    dest[i] = byte;
  }
}

// Reverses dest[0] .. dest[count - 1].
void reverse(char* dest, int32_t count) {
  for (int32_t low = 0, high = count - 1; low < high; ++low, --high) {
    const char byte = dest[low];
    dest[low] = dest[high];
    dest[high] = byte;
  }
}

}  // namespace

extern "C" int32_t format_number(char* dest, uint32_t value, uint32_t base, uint32_t negative,
                                 int32_t width, uint32_t left_adjust, char pad_char,
                                 uint32_t upper) {
  // Least significant digit first; one divide gives both digit and rest.
  int32_t text_length = 0;
  do {
    const uint32_t digit = value % base;
    value /= base;
    dest[text_length++] = digit_char(digit, upper);
  } while (value != 0);
  if (negative != 0) {
    dest[text_length++] = '-';
  }

  const int32_t field_length = text_length < width ? width : text_length;

  if (left_adjust != 0) {
    // Spaces after the text; a "0" pad would change the number.
    fill(dest, text_length, field_length, ' ');
    reverse(dest, text_length);
  } else if (negative != 0 && pad_char == '0') {
    // Zeros go between sign and digits: overwrite the "-" and put it last,
    // so that it comes first once the field is turned around.
    fill(dest, text_length - 1, field_length - 1, '0');
    dest[field_length - 1] = '-';
    reverse(dest, field_length);
  } else {
    fill(dest, text_length, field_length, pad_char);
    reverse(dest, field_length);
  }
  return field_length;
}
