// The LZMA decoder: the payload's range-coded data into the kernel area.
#pragma once

#include <stdint.h>

enum DecodeResult : uint32_t {
  decode_success = 0,
  decode_data_error = 1,
};

extern "C" {

// Decodes the range-coded stream that starts at payload_cursor and ends
// payload_remaining bytes later into output[0 .. declared_size), using the
// output itself as the dictionary and the workspace at stack_top for the
// probabilities. Reads lzma_lc, lzma_lp and lzma_pb; writes lzma_probs.
//
// Returns decode_success when declared_size bytes (or fewer, if an end
// marker came first) have been written and the stream's end checks out.
// Returns decode_data_error when the input runs out (before five bytes have
// started the range decoder, at any bit that needs a byte, or at the end
// test, which fails when range < 2^24 and every input byte has been read),
// when a short rep comes before the first byte, or when a match reaches
// before the start of the output. On an
// error the bytes written so far and the adapted cells stay as they are.
//
// These always hold: no byte is read at or past the input end, no byte is
// written at or past output + declared_size, and only bytes already written
// are read back from output.
DecodeResult decode_payload(uint8_t* output, uint32_t declared_size);
}
