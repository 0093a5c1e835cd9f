/*
 * Turns the given regions into half-open 64-bit physical spans and tests each write against them,
 * forbidden spans first.
 */
#include "write_guard.h"

#include "mips_isa.h"

namespace sim {

WriteGuard& WriteGuard::allow(uint32_t start, uint32_t size) {
  const uint64_t begin = to_physical(start);
  allowed_.push_back({begin, begin + size});
  return *this;
}

WriteGuard& WriteGuard::forbid(uint32_t start, uint32_t size) {
  const uint64_t begin = to_physical(start);
  forbidden_.push_back({begin, begin + size});
  return *this;
}

bool WriteGuard::permits(uint32_t address, uint32_t size) const {
  const uint64_t begin = to_physical(address);
  const uint64_t end = begin + size;
  for (const Span& f : forbidden_) {
    if (begin < f.end && f.begin < end) return false;
  }
  if (allowed_.empty()) return true;
  // One span must hold the whole write: one that straddles two adjacent allowed spans is refused.
  for (const Span& a : allowed_) {
    if (a.begin <= begin && end <= a.end) return true;
  }
  return false;
}

}  // namespace sim
