// File input and output of the image build's tools. Every failure is a
// ToolError whose message is one line naming the file.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class ToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the regular file at path whole. It must hold min_size to max_size
// bytes; role names it in messages ("kernel", "raw image").
std::vector<uint8_t> read_input_file(const std::string& path, std::string_view role,
                                     uint64_t max_size, uint64_t min_size = 1);

// Writes bytes to path through a temporary file in the same folder, synced
// and then renamed over path: path ends up either untouched or holding all
// of bytes, and the temporary file is removed on any failure.
void write_output_file(const std::string& path, std::span<const uint8_t> bytes);
