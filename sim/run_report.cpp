/*
 * Formats the results of a run as text: the register state, a one-line outcome and a printable
 * transcript. The functions only read what they are given and return new strings, so they can be
 * called in any order.
 */
#include "run_report.h"

#include <cstdio>

namespace sim {
namespace {

std::string hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", v);
  return text;
}

}  // namespace

std::string format_state(const CpuState& s) {
  std::string out;
  for (int i = 0; i < reg_count; ++i) {
    char cell[24];
    // The name is copied into a std::string because a string_view does not promise the terminator
    // that %s needs. A cell takes 4 + 1 + 8 = 13 characters, well within the buffer.
    std::snprintf(cell, sizeof cell, "%4s %08x", std::string(reg_name(static_cast<Reg>(i))).c_str(), s.gpr[i]);
    out += cell;
    // Breaks the line after registers 3, 7 and so on up to 31, giving eight rows of four.
    out += (i % 4 == 3) ? "\n" : "  ";
  }
  out += "  pc " + hex(s.pc) + "    hi " + hex(s.hi) + "    lo " + hex(s.lo) + "\n";
  out += "status " + hex(s.cp0.status) + "  cause " + hex(s.cp0.cause) + "  watchlo " + hex(s.cp0.watch_lo) +
         "  watchhi " + hex(s.cp0.watch_hi) + "\n";
  out += " count " + hex(s.cp0.count) + "  compare " + hex(s.cp0.compare) + "  epc " + hex(s.cp0.epc) +
         "  badvaddr " + hex(s.cp0.bad_vaddr) + "\n";
  return out;
}

std::string describe_outcome(const RunResult& r) {
  switch (r.outcome) {
    case Outcome::stopped:
      return "stopped at 0x" + hex(r.state.pc) + " (arrival " + std::to_string(r.stop_arrivals) + ")";
    case Outcome::halted:
      return "halted at 0x" + hex(r.state.pc) + " (branch to itself)";
    case Outcome::hung:
      return "hung at 0x" + hex(r.state.pc) + " (instruction budget or time limit ran out)";
    case Outcome::fault:
      return "fault: " + r.fault.message;
  }
  return "?";
}

std::string escape_transcript(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    // Where char is signed, byte 0xE9 would be negative and print as ffffffe9, overrunning the two
    // digits intended.
    const auto u = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (u < 0x20 || u >= 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02x", u);
      out += esc;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace sim
