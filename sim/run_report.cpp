/*
 * Turns the result of a run into text: a register dump, a line on how the run ended and a
 * printable form of the console bytes. The functions read only their arguments and return new
 * strings, leaving the printing to the caller.
 */
#include "run_report.h"

#include <cstdio>

namespace sim {
namespace {

// The register dump's cells: the digits without the 0x.
std::string digits(uint32_t v) { return hex_word(v).substr(2); }

}  // namespace

std::string format_state(const CpuState& s) {
  std::string out;
  for (int i = 0; i < reg_count; ++i) {
    char cell[24];
    std::snprintf(cell, sizeof cell, "%4s %08x", std::string(reg_name(static_cast<Reg>(i))).c_str(),
                  s.gpr[i]);
    out += cell;
    // Each fourth cell ends a line, so the 32 registers fill eight rows.
    out += (i % 4 == 3) ? "\n" : "  ";
  }
  out += "  pc " + digits(s.pc) + "    hi " + digits(s.hi) + "    lo " + digits(s.lo) + "\n";
  out += "status " + digits(s.cp0.status) + "  cause " + digits(s.cp0.cause) + "  watchlo " +
         digits(s.cp0.watch_lo) + "  watchhi " + digits(s.cp0.watch_hi) + "\n";
  out += " count " + digits(s.cp0.count) + "  compare " + digits(s.cp0.compare) + "  epc " +
         digits(s.cp0.epc) + "  badvaddr " + digits(s.cp0.bad_vaddr) + "\n";
  return out;
}

std::string describe_outcome(const RunResult& r) {
  switch (r.outcome) {
    case Outcome::stopped:
      return "stopped at " + hex_word(r.state.pc) + " (arrival " + std::to_string(r.stop_arrivals) +
             ")";
    case Outcome::halted: return "halted at " + hex_word(r.state.pc) + " (branch to itself)";
    case Outcome::hung:
      return "hung at " + hex_word(r.state.pc) + " (instruction budget or time limit ran out)";
    case Outcome::fault: return "fault: " + r.fault.message;
  }
  return "?";
}

std::string escape_transcript(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    // Plain char may be signed; without the cast, byte 0x80 could compare as negative and print as
    // ffffff80.
    const auto u = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\\') {
      // Doubling the backslash keeps a literal \x41 in the output apart from an escaped byte.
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
