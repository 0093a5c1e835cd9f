/*
 * Keeps one process-wide record of register traffic that stands in for the UART. Code under test
 * reaches it through mmio_read32 and mmio_write32, which append to the log; stored_words, wire and
 * read_count are computed from that log on each call. Since the state outlives a test, reset has
 * to run before each new scenario.
 */
#include "fake_uart.h"

#include <cstdio>
#include <stdexcept>
#include <utility>

namespace {

struct State {
  std::vector<uint32_t> script;
  size_t next = 0;
  uint32_t after_script = UART_LSR_IDLE;
  std::vector<fake_uart::Access> log;
};

State& uart() {
  static State instance;
  return instance;
}

// A wait that never ends would hang the test; fail it instead.
constexpr size_t runaway_reads = 100000;

}  // namespace

extern "C" uint32_t mmio_read32(uintptr_t address) {
  State& s = uart();
  // The limit counts the whole log, stores included, but only a read can trip it, since a polling
  // loop has to read.
  if (s.log.size() >= runaway_reads) {
    throw std::runtime_error("fake UART: runaway register reads");
  }
  uint32_t value = 0;
  if (address == fake_uart::lsr_address) {
    // A script of two values answers two reads; the third and later ones get after_script.
    value = s.next < s.script.size() ? s.script[s.next++] : s.after_script;
  }
  s.log.push_back({false, address, value});
  return value;
}

extern "C" void mmio_write32(uintptr_t address, uint32_t value) {
  uart().log.push_back({true, address, value});
}

namespace fake_uart {

void reset(std::vector<uint32_t> lsr_script, uint32_t after_script) {
  State& s = uart();
  s.script = std::move(lsr_script);
  s.next = 0;
  s.after_script = after_script;
  s.log.clear();
}

const std::vector<Access>& log() { return uart().log; }

size_t read_count() {
  size_t reads = 0;
  for (const Access& a : uart().log) {
    reads += a.is_write ? 0 : 1;
  }
  return reads;
}

std::vector<uint32_t> stored_words() {
  std::vector<uint32_t> words;
  for (const Access& a : uart().log) {
    if (a.is_write && a.address == thr_address) {
      words.push_back(a.value);
    }
  }
  return words;
}

std::string wire() {
  std::string bytes;
  for (uint32_t word : stored_words()) {
    // A sign-extended word such as 0xFFFFFF80 becomes the single byte 0x80.
    bytes.push_back(static_cast<char>(word & 0xFF));
  }
  return bytes;
}

}  // namespace fake_uart

std::string printable(const std::vector<fake_uart::Access>& log) {
  std::string text;
  char line[64];
  for (const fake_uart::Access& a : log) {
    snprintf(line, sizeof line, "%s 0x%08llx 0x%08x\n", a.is_write ? "store" : "load ",
             static_cast<unsigned long long>(a.address), a.value);
    text += line;
  }
  return text;
}
