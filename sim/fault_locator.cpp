/*
 * Works out which instruction caused an event by decoding the words of a block again. Both
 * searches go through the block in order, rebuild addresses from the registers handed in, and
 * return the pc of a match or, failing that, the block's start.
 */
#include "fault_locator.h"

namespace sim {
namespace {

constexpr uint32_t funct_syscall = 0x0C;
constexpr uint32_t funct_break = 0x0D;

// Unsigned addition wraps, so negative offsets work: base 0x80001000 with offset -4 gives
// 0x80000FFC.
uint32_t effective_address(const MemoryAccess& access, const Registers& gpr) {
  return gpr[access.base] + static_cast<uint32_t>(access.offset);
}

// The alignment an access needs: lwl, lwr, swl and swr take any address.
uint32_t alignment(uint32_t word, const MemoryAccess& access) {
  switch (opcode(word)) {
    case 0x22:
    case 0x26:
    case 0x2A:
    case 0x2E: return 1;
    default: return access.size;
  }
}

uint32_t pc_of(const CodeBlock& block, size_t i) {
  return block.start + 4 * static_cast<uint32_t>(i);
}

}  // namespace

uint32_t access_pc(const CodeBlock& block, const Registers& gpr, uint32_t address, bool is_store) {
  std::optional<uint32_t> same_word;
  for (size_t i = 0; i < block.words.size(); ++i) {
    const auto access = decode_memory_access(block.words[i]);
    if (!access || access->is_store != is_store) continue;
    const uint32_t ea = effective_address(*access, gpr);
    if (ea == address) return pc_of(block, i);
    // Remembers only the first access to the same word and keeps looking, so an exact match later
    // in the block still wins. Addresses 0x80001001 and 0x80001002 both mask to 0x80001000.
    if (!same_word && (ea & ~3u) == (address & ~3u)) same_word = pc_of(block, i);
  }
  return same_word.value_or(block.start);
}

uint32_t exception_pc(const CodeBlock& block, const Registers& gpr, int exception) {
  const bool address_error = exception == excp_address_load || exception == excp_address_store;
  for (size_t i = 0; i < block.words.size(); ++i) {
    const uint32_t word = block.words[i];
    if (address_error) {
      const auto access = decode_memory_access(word);
      if (!access || access->is_store != (exception == excp_address_store)) continue;
      // A 4-byte load at 0x80001002 leaves remainder 2 and is the match; byte accesses and the
      // alignment-1 forms leave 0 and are passed over.
      if (effective_address(*access, gpr) % alignment(word, *access) != 0) return pc_of(block, i);
    } else if (opcode(word) == 0 &&
               ((exception == excp_syscall && (word & 0x3F) == funct_syscall) ||
                (exception == excp_break && (word & 0x3F) == funct_break))) {
      return pc_of(block, i);
    }
  }
  // Also the answer for a misaligned fetch, which shares its number with loads, when no load in
  // the block is misaligned.
  return block.start;
}

std::string exception_name(int exception) {
  switch (exception) {
    case 12: return "address error on load or fetch";
    case 13: return "address error on store";
    case 15: return "bus error on fetch";
    case 17: return "syscall";
    case 18: return "break";
    case 19: return "coprocessor unusable";
    case 20: return "reserved instruction";
    case 21: return "integer overflow";
    case 22: return "trap";
    case 23: return "floating-point exception";
    case 26: return "TLB miss on load or fetch";
    case 27: return "TLB miss on store";
    case 28: return "bus error on data access";
    default: return "exception " + std::to_string(exception);
  }
}

}  // namespace sim
