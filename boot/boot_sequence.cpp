// The boot sequence that boot_main runs between keeping the firmware's
// registers and handing them to the kernel: banner, payload header,
// decoding, cache maintenance over the kernel, start message.
#include <stdint.h>

#include "board.h"
#include "boot_texts.h"
#include "cache.h"
#include "console.h"
#include "decode_payload.h"
#include "globals.h"
#include "layout.h"

namespace {

// A size field the build never writes (0, or a kernel that would reach the
// running loader) means a damaged flash: refuse it before decoding a byte.
constexpr uint32_t kernel_room = LAYOUT_KERNEL_ROOM;

constexpr uint32_t properties_limit = LZMA_PROPERTIES_LIMIT;
static_assert(properties_limit == 225);

[[noreturn]] void halt() {
  for (;;) {
  }
}

// Every line that holds a byte of [kernel_load_address, + kernel_image_size).
void clean_kernel_caches() {
  const uint32_t start = kernel_load_address;
  const uint32_t size = kernel_image_size;
  if (size == 0) {
    return;
  }
  constexpr uint32_t line_mask = ~uint32_t{CACHE_LINE_SIZE - 1};
  const uint32_t last = (start + size - 1) & line_mask;
  // The step first and the test at the foot: one copy of the body, and the
  // step fits the branch's delay slot.
  uint32_t line = (start & line_mask) - CACHE_LINE_SIZE;
  do {
    line += CACHE_LINE_SIZE;
    cache_clean_line(line);
  } while (line != last);
}

}  // namespace

extern "C" uint32_t read_payload_byte() {
  payload_remaining -= 1;
  const uint32_t byte = *payload_cursor;
  payload_cursor += 1;
  return byte;
}

extern "C" uint32_t boot_sequence() {
  console_printf(banner_text);
  console_printf(attribution_text);

  kernel_load_address = BOARD_KERNEL_ADDRESS;
  payload_cursor = payload_start;
  payload_remaining =
      reinterpret_cast<uintptr_t>(payload_end) - reinterpret_cast<uintptr_t>(payload_start);

  // Header: properties, dictionary size (unused), 64-bit size of which only
  // the low half counts.
  uint8_t properties_and_dictionary[5];
  for (uint8_t& byte : properties_and_dictionary) {
    byte = static_cast<uint8_t>(read_payload_byte());
  }
  uint32_t size = 0;
  for (uint32_t shift = 0; shift < 32; shift += 8) {
    size |= read_payload_byte() << shift;
  }
  kernel_image_size = size;
  for (int i = 0; i < 4; ++i) {
    read_payload_byte();
  }

  uint32_t properties = properties_and_dictionary[0];
  if (properties >= properties_limit) {
    console_printf(bad_properties_text);
    console_printf(halted_text);
    halt();
  }
  // Split by subtraction: the byte is below 225, so at most four steps each.
  uint32_t pb = 0;
  while (properties >= LZMA_PROPERTIES_PB_STEP) {
    properties -= LZMA_PROPERTIES_PB_STEP;
    pb += 1;
  }
  uint32_t lp = 0;
  while (properties >= LZMA_PROPERTIES_LP_STEP) {
    properties -= LZMA_PROPERTIES_LP_STEP;
    lp += 1;
  }
  lzma_pb = pb;
  lzma_lp = lp;
  lzma_lc = properties;

  console_printf(decompressing_text);
  if (size == 0 || size > kernel_room ||
      decode_payload(reinterpret_cast<uint8_t*>(BOARD_KERNEL_ADDRESS), size) != decode_success) {
    console_printf(failed_text);
    console_printf(data_error_text);
    console_printf(halted_text);
    halt();
  }
  console_printf(done_text);

  clean_kernel_caches();
  console_printf(starting_text, kernel_load_address);
  return kernel_load_address;
}
