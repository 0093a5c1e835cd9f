#include "loader_image.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include <unistd.h>

namespace board_test {
namespace {

const std::filesystem::path source_dir = LOADER_SOURCE_DIR;
const std::filesystem::path target_dir = LOADER_TARGET_DIR;  // objects and probe, built once
const std::filesystem::path host_tools = LOADER_HOST_TOOLS;

std::filesystem::path image_dir(const std::string& name) {
  // One folder per test process: tests run side by side.
  auto dir = target_dir / "images" / (name + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

LoaderImage link(const std::filesystem::path& dir, const std::string& input) {
  const std::string command = "make -s --no-print-directory -f " +
                              (source_dir / "image/image.mk").string() +
                              " image BOARD=mt7621 O=" + dir.string() +
                              " OBJ=" + (target_dir / "mt7621/obj").string() +
                              " HOST_TOOLS=" + host_tools.string() + " " + input + " > " +
                              (dir / "build.log").string() + " 2>&1";
  if (std::system(command.c_str()) != 0) {
    std::ifstream log(dir / "build.log");
    throw std::runtime_error("image build failed: " +
                             std::string(std::istreambuf_iterator<char>(log), {}));
  }
  LoaderImage image;
  image.dir = dir;
  image.raw = read_file(dir / "loader");
  image.elf = read_file(dir / "loader.elf");
  image.payload = read_file(dir / "payload.lzma");
  image.symbols = sim::SymbolTable::load((dir / "loader.sym").string());
  return image;
}

}  // namespace

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

LoaderImage image_from_payload(std::span<const uint8_t> payload, const std::string& name) {
  const auto dir = image_dir(name);
  write_file(dir / "payload.in", payload);
  return link(dir, "TEST_PAYLOAD=" + (dir / "payload.in").string());
}

LoaderImage image_from_kernel(std::span<const uint8_t> kernel, const std::string& name,
                              const KernelSettings& settings) {
  const auto dir = image_dir(name);
  write_file(dir / "kernel.bin", kernel);
  return link(dir, "KERNEL=" + (dir / "kernel.bin").string() +
                       " LZMA_LC=" + std::to_string(settings.lc) +
                       " LZMA_LP=" + std::to_string(settings.lp) +
                       " LZMA_PB=" + std::to_string(settings.pb));
}

std::vector<uint8_t> probe_kernel() { return read_file(target_dir / "mt7621/probe.bin"); }

std::vector<uint8_t> kernel_like_bytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) {
    // Mostly a few opcodes-like patterns with noise, so matches and literals mix.
    const uint32_t r = random();
    bytes[i] = (r & 3) ? static_cast<uint8_t>((i * 7) ^ (i >> 5)) : static_cast<uint8_t>(r >> 8);
  }
  return bytes;
}

}  // namespace board_test
