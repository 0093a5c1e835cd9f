// The cross-compiled decode_payload on an emulated MIPS32 core (Unicorn,
// 74Kf model): instructions per output byte for one payload, so that builds
// of the same source (-O2, -Os) can be compared. Prints figures only.
//   target_decoder_bench CODE.bin PAYLOAD.lzma
// CODE.bin is decode_payload linked alone at code_address, with the globals
// and stack_top at the addresses below (bench/decoder.sh links it so).
#include <unicorn/unicorn.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "liblzma_codec.h"

namespace {

// KSEG0 addresses of the bench's memory map (RAM at physical 0).
constexpr uint32_t code_address = 0x80010000;
constexpr uint32_t globals_address = 0x80020000;  // payload_remaining, payload_cursor, lc, lp, pb, probs
constexpr uint32_t stack_pointer = 0x8003FFF0;
constexpr uint32_t workspace_address = 0x80040000;  // stack_top; room for lc + lp <= 8
constexpr uint32_t return_address = 0x80000100;      // an address decode_payload returns to
constexpr uint32_t input_address = 0x81000000;
constexpr uint32_t output_address = 0x82000000;
constexpr uint32_t ram_size = 0x04000000;
constexpr uint32_t physical(uint32_t kseg0) { return kseg0 - 0x80000000; }

std::vector<uint8_t> read_file(const char* path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error(std::string("cannot read ") + path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void check(uc_err err, const char* what) {
  if (err != UC_ERR_OK) throw std::runtime_error(std::string(what) + ": " + uc_strerror(err));
}

void count_block(uc_engine*, uint64_t, uint32_t size, void* user) { *static_cast<uint64_t*>(user) += size / 4; }

}  // namespace

int main(int argc, char** argv) try {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s CODE.bin PAYLOAD.lzma\n", argv[0]);
    return 2;
  }
  const std::vector<uint8_t> code = read_file(argv[1]);
  const std::vector<uint8_t> stream = read_file(argv[2]);
  const alone_stream s = split_alone_stream(stream);
  if (s.properties.lc + s.properties.lp > 8) throw std::runtime_error("lc + lp over the bench's workspace");
  const std::vector<uint8_t> expected = liblzma_decompress(stream, s.declared);

  uc_engine* uc = nullptr;
  check(uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_LITTLE_ENDIAN), &uc), "uc_open");
  check(uc_ctl_set_cpu_model(uc, UC_CPU_MIPS32_74KF), "selecting the 74Kf");
  check(uc_mem_map(uc, 0, ram_size, UC_PROT_ALL), "mapping RAM");
  check(uc_mem_write(uc, physical(code_address), code.data(), code.size()), "loading the code");
  check(uc_mem_write(uc, physical(input_address), s.payload.data(), s.payload.size()), "loading the payload");
  const uint32_t globals[6] = {static_cast<uint32_t>(s.payload.size()), input_address, s.properties.lc,
                               s.properties.lp, s.properties.pb, 0};
  check(uc_mem_write(uc, physical(globals_address), globals, sizeof globals), "setting the globals");

  uint32_t regs[] = {output_address, s.declared, stack_pointer, return_address};
  const int ids[] = {UC_MIPS_REG_A0, UC_MIPS_REG_A1, UC_MIPS_REG_SP, UC_MIPS_REG_RA};
  for (int i = 0; i < 4; ++i) check(uc_reg_write(uc, ids[i], &regs[i]), "setting a register");

  uint64_t instructions = 0;
  uc_hook hook;
  check(uc_hook_add(uc, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(count_block), &instructions, 1, 0),
        "adding the block hook");
  check(uc_emu_start(uc, code_address, return_address, 0, 0), "running decode_payload");

  uint32_t result = 0;
  check(uc_reg_read(uc, UC_MIPS_REG_V0, &result), "reading v0");
  std::vector<uint8_t> output(s.declared);
  check(uc_mem_read(uc, physical(output_address), output.data(), output.size()), "reading the output");
  uc_close(uc);
  if (result != 0 || output != expected) throw std::runtime_error("the emulated decoder's output is wrong");

  std::printf("%llu instructions, %.1f per output byte (%u bytes)\n", static_cast<unsigned long long>(instructions),
              static_cast<double>(instructions) / s.declared, s.declared);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "target_decoder_bench: %s\n", e.what());
  return 1;
}
