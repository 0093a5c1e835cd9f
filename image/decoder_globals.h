// The loader's decoder on the build host: its global words and workspace,
// set the way the boot sequence sets them before it decodes.
#pragma once

#include <cstdint>
#include <span>

#include "decode_payload.h"

// Decodes data (the range-coded bytes after the header) into out, whose
// size is the declared size. lc <= 8, lp <= 4, pb <= 4.
DecodeResult decode_on_host(std::span<const uint8_t> data, uint32_t lc, uint32_t lp, uint32_t pb,
                            std::span<uint8_t> out);
