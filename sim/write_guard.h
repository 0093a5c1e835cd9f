// Which writes the program may make. A write passes when it lies wholly in
// one allowed region (or no allowed region is given) and touches no
// forbidden one. Regions may be given by KSEG0, KSEG1 or physical address;
// they are compared physically, so an alias cannot slip past.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

class WriteGuard {
 public:
  WriteGuard& allow(uint32_t start, uint32_t size);
  WriteGuard& forbid(uint32_t start, uint32_t size);

  bool permits(uint32_t address, uint32_t size) const;

 private:
  struct Span {
    uint64_t begin, end;  // physical, end exclusive
  };
  std::vector<Span> allowed_;
  std::vector<Span> forbidden_;
};

struct GuardHit {
  uint32_t address;  // as the program gave it
  uint32_t size;
  uint32_t value;
  uint32_t pc;  // see Board: found from the executing block
};

}  // namespace sim
