// The board's 16550-compatible UART as the loader sees it: a transmit
// holding register (THR, register 0) that records every store, and a line
// status register (LSR, register 5) that answers from a script. Any other
// access is a violation: the loader touches nothing else.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/uart_lsr.h"

namespace sim {

class UartModel {
 public:
  struct Store {
    uint32_t value;                    // the whole word as stored
    uint32_t size;                     // bytes of the access (the loader uses 4)
    uint64_t lsr_reads_before;         // LSR reads since the previous THR store
    std::optional<uint32_t> last_lsr;  // what the latest of those reads returned
  };
  struct Violation {
    uint32_t offset;  // from the UART's base
    uint32_t size;
    bool is_write;
    uint32_t value;  // stored value, or 0 for a read
  };

  explicit UartModel(uint32_t spacing);

  // The LSR answers script[0], script[1], ... then steady for ever.
  void set_lsr_script(std::vector<uint32_t> script, uint32_t steady = UART_LSR_IDLE);

  // Bus side, offsets from the UART's base.
  uint32_t read(uint32_t offset, uint32_t size);
  void write(uint32_t offset, uint32_t size, uint32_t value);

  const std::vector<Store>& stores() const { return stores_; }
  // The low byte of every THR store, in order.
  const std::string& transcript() const { return transcript_; }
  uint64_t lsr_reads() const { return lsr_reads_; }
  uint64_t lsr_reads_since_last_store() const { return reads_since_store_; }
  const std::vector<Violation>& violations() const { return violations_; }

  uint32_t thr_offset() const { return 0; }
  uint32_t lsr_offset() const { return 5 * spacing_; }

  // Forgets what was sent and read; the LSR script starts again.
  void clear();

 private:
  void record_width(uint32_t offset, uint32_t size, bool is_write, uint32_t value);

  uint32_t spacing_;
  std::vector<uint32_t> script_;
  uint32_t steady_ = UART_LSR_IDLE;
  uint64_t lsr_reads_ = 0;
  uint64_t reads_since_store_ = 0;
  std::optional<uint32_t> last_lsr_;
  std::vector<Store> stores_;
  std::string transcript_;
  std::vector<Violation> violations_;
};

}  // namespace sim
