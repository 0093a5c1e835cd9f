// What the image build checks of a payload before it links it: the header
// holds what the loader needs, the image with its gap leaves the loader's
// copy of itself clear of its source, and (for a ready payload) the stream
// decodes with the loader's own decoder. Each failure is a ToolError whose
// message is one line naming the input, the value and the limit.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// Where the loader lies on its board, and where this link's payload starts.
struct ImagePlacement {
  uint32_t kernel_address;
  uint32_t link_address;
  uint32_t payload_start;

  // Bytes from the kernel address up to the link address: the largest
  // kernel, and the longest copy the start-up can make of the image.
  uint32_t room() const { return link_address - kernel_address; }
};

struct PayloadHeader {
  uint32_t properties;
  uint32_t dict_size;
  uint64_t size;  // the whole 64-bit field
};

// name: how messages name the input, e.g. "payload 'x.lzma'".
PayloadHeader check_payload_header(std::span<const uint8_t> payload, const std::string& name,
                                   const ImagePlacement& placement);

// The copy from the link address up to globals_start, which the start-up
// makes from the kernel address, must not overlap its own source.
void check_image_fits(uint64_t payload_size, const std::string& name,
                      const ImagePlacement& placement);

// Decodes the stream with the loader's decoder into a buffer of its
// declared size; refuses a data error, or an end marker before that size,
// and says at which output byte.
void check_payload_decodes(std::span<const uint8_t> payload, const PayloadHeader& header,
                           const std::string& name);
