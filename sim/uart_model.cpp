#include "uart_model.h"

#include <utility>

namespace sim {

UartModel::UartModel(uint32_t spacing) : spacing_(spacing) {}

void UartModel::set_lsr_script(std::vector<uint32_t> script, uint32_t steady) {
  script_ = std::move(script);
  steady_ = steady;
  lsr_reads_ = 0;
  reads_since_store_ = 0;
  last_lsr_.reset();
}

// The registers are 32 bits wide; a narrower access is a fault of the caller
// even when it hits the right register, so it is recorded as well.
void UartModel::record_width(uint32_t offset, uint32_t size, bool is_write, uint32_t value) {
  if (size != 4) violations_.push_back({offset, size, is_write, value});
}

uint32_t UartModel::read(uint32_t offset, uint32_t size) {
  if (offset != lsr_offset()) {
    violations_.push_back({offset, size, false, 0});
    return 0;
  }
  record_width(offset, size, false, 0);
  const uint32_t value = lsr_reads_ < script_.size() ? script_[lsr_reads_] : steady_;
  ++lsr_reads_;
  ++reads_since_store_;
  last_lsr_ = value;
  return value;
}

void UartModel::write(uint32_t offset, uint32_t size, uint32_t value) {
  if (offset != thr_offset()) {
    violations_.push_back({offset, size, true, value});
    return;
  }
  record_width(offset, size, true, value);
  stores_.push_back({value, size, reads_since_store_, last_lsr_});
  transcript_.push_back(static_cast<char>(value & 0xFF));
  reads_since_store_ = 0;
  last_lsr_.reset();
}

void UartModel::clear() {
  stores_.clear();
  transcript_.clear();
  violations_.clear();
  lsr_reads_ = 0;
  reads_since_store_ = 0;
  last_lsr_.reset();
}

}  // namespace sim
