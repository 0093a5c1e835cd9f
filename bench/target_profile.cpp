// Where the cross-compiled decoder's instructions go: runs decode_payload of
// a linked loader over its own payload on an emulated MIPS32 core, as the
// boot does, and prints how often each instruction of the routine ran.
//
//   target_profile LOADER_DIR > counts
//
// LOADER_DIR holds an image build's `loader` and `loader.sym`. Each output
// line is "<address> <executions> <conditional branch 0/1>", for every
// instruction of decode_payload that ran; bench/profile.sh joins them with
// the source lines. The counts come from a block hook (a block's
// instructions all run once it starts; the decoder's blocks end in branches
// or at its return, so this is exact for it).
#include <unicorn/unicorn.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "payload_format.h"
#include "sim/board_config.h"
#include "sim/image_loader.h"
#include "sim/symbols.h"

namespace {

// Addresses are KSEG0; RAM is mapped at physical 0.
constexpr uint32_t kseg0 = 0x80000000;
constexpr uint32_t return_address = kseg0 + 0x100;  // low RAM, never used by the decoder

void check(uc_err err, const char* what) {
  if (err != UC_ERR_OK) throw std::runtime_error(std::string(what) + ": " + uc_strerror(err));
}

// MIPS32 conditional branches: beq/bne/blez/bgtz (and their likely forms),
// and the REGIMM bltz/bgez family.
bool conditional_branch(uint32_t word) {
  const uint32_t op = word >> 26;
  if (op == 4 || op == 5 || op == 6 || op == 7 || (op >= 20 && op <= 23)) {
    return !(op == 4 && ((word >> 16) & 0x3FF) == 0);  // beq zero,zero is an unconditional b
  }
  if (op == 1) {
    const uint32_t rt = (word >> 16) & 0x1F;
    return rt <= 3 || (rt >= 16 && rt <= 19 && ((word >> 21) & 0x1F) != 0);
  }
  return false;
}

struct Profile {
  uint32_t start, end;
  std::map<uint64_t, uint64_t> blocks;  // (address << 32 | size) -> runs
};

void on_block(uc_engine*, uint64_t address, uint32_t size, void* data) {
  auto* profile = static_cast<Profile*>(data);
  if (address >= profile->start && address < profile->end) ++profile->blocks[address << 32 | size];
}

uint32_t le32(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
         uint32_t{bytes[at + 3]} << 24;
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc != 2) {
    std::fprintf(stderr, "usage: target_profile LOADER_DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  const sim::BoardConfig& board = sim::default_board();
  const std::vector<uint8_t> raw = sim::read_file(dir + "/loader");
  const sim::SymbolTable symbols = sim::SymbolTable::load(dir + "/loader.sym");
  const uint32_t link = symbols.address("startup");
  const uint32_t routine = symbols.address("decode_payload");
  const uint32_t payload = symbols.address("payload_start") - link;

  uc_engine* uc = nullptr;
  check(uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_LITTLE_ENDIAN), &uc),
        "uc_open");
  check(uc_ctl_set_cpu_model(uc, UC_CPU_MIPS32_74KF), "cpu model");
  check(uc_mem_map(uc, 0, board.ram_size, UC_PROT_ALL), "mapping RAM");
  check(uc_mem_write(uc, link - kseg0, raw.data(), raw.size()), "loading the image");

  // The globals as the boot sets them once it has read the header.
  auto put = [&](const char* name, uint32_t value) {
    check(uc_mem_write(uc, symbols.address(name) - kseg0, &value, 4), name);
  };
  const uint8_t properties = raw.at(payload + PAYLOAD_PROPERTIES_OFFSET);
  const uint32_t declared = le32(raw, payload + PAYLOAD_SIZE_OFFSET);
  put("payload_cursor", link + payload + PAYLOAD_HEADER_SIZE);
  put("payload_remaining", static_cast<uint32_t>(raw.size() - payload - PAYLOAD_HEADER_SIZE));
  put("lzma_lc", LZMA_PROPERTIES_LC(properties));
  put("lzma_lp", LZMA_PROPERTIES_LP(properties));
  put("lzma_pb", LZMA_PROPERTIES_PB(properties));

  const uint32_t output = board.kernel_address;
  const uint32_t sp = symbols.address("stack_top") - 32;
  check(uc_reg_write(uc, UC_MIPS_REG_A0, &output), "a0");
  check(uc_reg_write(uc, UC_MIPS_REG_A1, &declared), "a1");
  check(uc_reg_write(uc, UC_MIPS_REG_SP, &sp), "sp");
  check(uc_reg_write(uc, UC_MIPS_REG_RA, &return_address), "ra");

  // The routine ends where the next symbol starts.
  uint32_t end = UINT32_MAX;
  for (const auto& [name, address] : symbols.all())
    if (address > routine && address < end) end = address;
  Profile profile{routine, end, {}};
  uc_hook hook;
  check(uc_hook_add(uc, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(on_block), &profile, 1, 0),
        "block hook");
  check(uc_emu_start(uc, routine, return_address, 0, 0), "running decode_payload");
  uint32_t v0 = 0;
  uc_reg_read(uc, UC_MIPS_REG_V0, &v0);
  if (v0 != 0) throw std::runtime_error("decode_payload returned " + std::to_string(v0));

  std::map<uint32_t, uint64_t> runs;
  for (const auto& [key, count] : profile.blocks) {
    const auto address = static_cast<uint32_t>(key >> 32);
    const auto size = static_cast<uint32_t>(key);
    for (uint32_t at = address; at < address + size; at += 4) runs[at] += count;
  }
  std::printf("# declared %u\n", declared);
  for (const auto& [address, count] : runs) {
    const uint32_t word = le32(raw, address - link);
    std::printf("%08x %llu %d\n", address, static_cast<unsigned long long>(count),
                conditional_branch(word) ? 1 : 0);
  }
  uc_close(uc);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "target_profile: %s\n", e.what());
  return 1;
}
