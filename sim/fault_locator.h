// Finding the instruction behind a memory fault, a guard hit or an exception.
//
// The engine reports a stale pc for these (the start of the block, or
// older), so the instruction is looked for in the block the block hook saw
// last, with the registers as they are at the event. Pure functions: the
// board hands in the block's words and the register file.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "run_types.h"

namespace sim {

// QEMU's MIPS exception numbers, as the engine reports them.
inline constexpr int excp_address_load = 12;   // AdEL
inline constexpr int excp_address_store = 13;  // AdES
inline constexpr int excp_syscall = 17;
inline constexpr int excp_break = 18;

// A translated block: the address of its first instruction and its words.
struct CodeBlock {
  uint32_t start;
  std::span<const uint32_t> words;
};

// The first load (is_store false) or store of the block whose base + offset
// gives address. The base registers of the instructions before it may have
// changed since they ran, which could only make an earlier one match by
// accident; an unaligned access (swl, swr, ...) may hit another byte of the
// word, so the first access to the same word is the fallback, and the
// block's start the last resort.
uint32_t access_pc(const CodeBlock& block, const Registers& gpr, uint32_t address, bool is_store);

// Address errors: the first access of the block's kind that is misaligned
// for its size (lwl, lwr, swl and swr never are). Syscall and break: the
// first such instruction. Anything else, or nothing found: the block's start.
uint32_t exception_pc(const CodeBlock& block, const Registers& gpr, int exception);

// "address error on store", "syscall", ...; "exception N" for the rest.
std::string exception_name(int exception);

}  // namespace sim
