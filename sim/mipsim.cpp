// mipsim: boots an image on the emulated board and prints what it saw: the
// console transcript, how the run ended, the state at the end, and counts.
//
// Exit status: 0 stopped at the stop address (by default: the kernel
// started), 2 halted, 3 hung, 4 fault, 64 bad usage, 66 unusable input.

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "board_sim.h"
#include "boot/payload_format.h"
#include "loader_map.h"
#include "run_report.h"
#include "symbols.h"

namespace {

constexpr int exit_usage = 64;
constexpr int exit_input = 66;
// About a minute of emulation: far more than a boot of the target payload.
constexpr uint64_t default_budget = 4'000'000'000;

const char usage_text[] =
    "usage: mipsim [options] [ELF]\n"
    "  --board NAME         mt7621 (default) or malta\n"
    "  --raw FILE           load a raw image instead of an ELF ...\n"
    "  --at ADDR            ... at this address (default: the board's kernel address)\n"
    "  --stop ADDR|SYMBOL|none  stop address (default: the kernel address; its first\n"
    "                       arrival is skipped when the image is entered there)\n"
    "  --skip N             arrivals at the stop address to let pass\n"
    "  --budget N           instruction budget, 0 for none (default 4000000000)\n"
    "  --timeout-ms N       wall-clock limit\n"
    "  --reg NAME=VALUE     a register the firmware sets (repeatable; t9 holds the entry)\n"
    "  --status V, --cause V, --watchlo V, --watchhi V   CP0 values the firmware sets\n"
    "  --lsr V,V,...        line status answers in order, the last one for ever\n"
    "  --symbols FILE       the image's `nm -n` list (default: <ELF without .elf>.sym if present)\n"
    "  --code-size N        bytes of code from the entry to watch for cache/sync/halts\n"
    "                       (default: up to payload_start from the symbols, else 65536)\n"
    "  --no-guards          do not watch the loader's writes (with the symbols: every\n"
    "                       write outside its memory map, its own image and gap once\n"
    "                       the start-up has copied them; without: below the kernel\n"
    "                       address and past the RAM)\n"
    "  --no-count           do not count instructions (unless a budget is set)\n"
    "  --escape             also print the transcript with escapes\n"
    "  --follow N           after the stop, let the kernel run up to N instructions\n"
    "                       and print what it sends\n";

// A type of its own lets main answer a bad command line with the usage text and status 64, while
// other exceptions end with 66.
struct Usage : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Parses the whole text as one unsigned number no larger than max, and throws Usage naming the
// option in what otherwise. The default max is the largest 32-bit value; the 64-bit options pass
// UINT64_MAX.
uint64_t parse_number(const std::string& text, const std::string& what, uint64_t max = 0xFFFFFFFF) {
  if (text.empty()) throw Usage(what + ": empty number");
  char* end = nullptr;
  // strtoull sets errno on overflow but does not clear it on success, so a stale value would make
  // a good number look bad.
  errno = 0;
  // Base 0 takes decimal, hexadecimal after 0x and octal after a leading 0, so 010 means 8.
  const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  // Text without digits leaves end at its start, so the first test catches it as well as trailing
  // characters. The leading minus needs its own test because strtoull accepts it and wraps the
  // value.
  if (*end != '\0' || errno != 0 || text[0] == '-' || v > max)
    throw Usage(what + ": bad number '" + text + "'");
  return v;
}

// The cast loses nothing, since parse_number's default max already limits the value to 32 bits.
uint32_t parse_word(const std::string& text, const std::string& what) {
  return static_cast<uint32_t>(parse_number(text, what));
}

// The optional members keep "not given" apart from a given value, because run() picks their
// defaults from the board, the image and the symbols. An explicit --skip 0, for instance, differs
// from no --skip.
struct Options {
  std::string board = "mt7621";
  std::optional<std::string> elf;
  std::optional<std::string> raw;
  std::optional<uint32_t> at;
  std::optional<std::string> stop;
  std::optional<std::string> symbols;
  std::optional<uint32_t> code_size;
  // Takes precedence over stop: run() sets no stop address at all when this is true.
  bool no_stop = false;
  std::optional<uint32_t> skip;
  uint64_t budget = default_budget;
  uint32_t timeout_ms = 0;
  sim::FirmwareSetup firmware = sim::default_firmware_setup();
  std::vector<uint32_t> lsr;
  bool guards = true;
  bool count = true;
  bool escape = false;
  uint64_t follow = 0;
};

// Goes through the arguments once and checks how options combine only after the loop, so --at may
// come before --raw. Numbers are parsed here, but a --stop text is kept as it is, since it may be
// a symbol and the symbols are not loaded yet.
Options parse_args(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Moves i on to the operand, so the loop does not see it again as an option. The operand is
    // taken whatever it looks like, even with a leading dash.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw Usage(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--board") {
      o.board = value();
    } else if (arg == "--raw") {
      o.raw = value();
    } else if (arg == "--at") {
      o.at = parse_word(value(), arg);
    } else if (arg == "--stop") {
      const std::string v = value();
      if (v == "none") {
        o.no_stop = true;
      } else {
        o.stop = v;
      }
    } else if (arg == "--symbols") {
      o.symbols = value();
    } else if (arg == "--code-size") {
      o.code_size = parse_word(value(), arg);
    } else if (arg == "--skip") {
      o.skip = parse_word(value(), arg);
    } else if (arg == "--budget") {
      o.budget = parse_number(value(), arg, UINT64_MAX);
    } else if (arg == "--timeout-ms") {
      o.timeout_ms = parse_word(value(), arg);
    } else if (arg == "--reg") {
      const std::string v = value();
      const size_t eq = v.find('=');
      // Without an equals sign eq is npos and substr yields the whole text; the test below then
      // rejects it before eq + 1 is used.
      const auto reg = sim::parse_reg(v.substr(0, eq));
      if (eq == std::string::npos || !reg || *reg == sim::Reg::zero || *reg == sim::Reg::t9) {
        throw Usage("--reg wants NAME=VALUE with a register other than zero and t9: '" + v + "'");
      }
      o.firmware.set(*reg, parse_word(v.substr(eq + 1), arg));
    } else if (arg == "--status") {
      o.firmware.status = parse_word(value(), arg);
    } else if (arg == "--cause") {
      o.firmware.cause = parse_word(value(), arg);
    } else if (arg == "--watchlo") {
      o.firmware.watch_lo = parse_word(value(), arg);
    } else if (arg == "--watchhi") {
      o.firmware.watch_hi = parse_word(value(), arg);
    } else if (arg == "--lsr") {
      const std::string v = value();
      size_t from = 0;
      // The <= makes a trailing comma yield one more, empty field, which parse_word refuses; an
      // empty value is refused the same way. For "0x20,0x60" the fields start at 0 and 5, and from
      // then becomes 10, past the size of 9. A repeated --lsr appends to the list.
      while (from <= v.size()) {
        const size_t comma = std::min(v.find(',', from), v.size());
        o.lsr.push_back(parse_word(v.substr(from, comma - from), arg));
        from = comma + 1;
      }
    } else if (arg == "--no-guards") {
      o.guards = false;
    } else if (arg == "--no-count") {
      o.count = false;
    } else if (arg == "--escape") {
      o.escape = true;
    } else if (arg == "--follow") {
      o.follow = parse_number(value(), arg, UINT64_MAX);
    } else if (arg == "-h" || arg == "--help") {
      // Leaves the program from inside the loop, so help needs no image on the command line.
      std::cout << usage_text;
      std::exit(0);
    } else if (!arg.empty() && arg[0] == '-') {
      throw Usage("unknown option " + arg);
    } else if (o.elf) {
      throw Usage("one ELF file only");
    } else {
      o.elf = arg;
    }
  }
  // The two are equal when both images are given and when neither is, which are the two cases to
  // refuse.
  if (o.elf.has_value() == o.raw.has_value())
    throw Usage("give one image: an ELF file or --raw FILE");
  if (o.at && !o.raw) throw Usage("--at goes with --raw");
  return o;
}

std::string outcome_line(const sim::RunResult& r, const sim::BoardConfig& board) {
  // Judged by where the run stopped, so a --stop that names the kernel address is reported as a
  // kernel start too.
  if (r.outcome == sim::Outcome::stopped && r.state.pc == board.kernel_address) {
    char text[64];
    std::snprintf(text, sizeof text, "kernel started at 0x%08x", r.state.pc);
    return text;
  }
  return sim::describe_outcome(r);
}

int exit_code(sim::Outcome outcome) {
  switch (outcome) {
    case sim::Outcome::stopped: return 0;
    case sim::Outcome::halted: return 2;
    case sim::Outcome::hung: return 3;
    case sim::Outcome::fault: return 4;
  }
  // Reached only by a value outside the enumerators, which then counts as a fault.
  return 4;
}

// The symbol list the image build writes beside loader.elf, if any.
std::optional<sim::SymbolTable> symbols_for(const Options& o) {
  // A list named by the user is loaded without the presence test below. The guessed one may be
  // absent, and the run then goes on without symbols.
  if (o.symbols) return sim::SymbolTable::load(*o.symbols);
  if (!o.elf) return std::nullopt;
  std::string path = *o.elf;
  // Turns loader.elf into loader.sym and a plain loader into loader.sym as well. The size test
  // leaves a file called just .elf with its full name.
  if (path.size() > 4 && path.compare(path.size() - 4, 4, ".elf") == 0)
    path.resize(path.size() - 4);
  path += ".sym";
  // Opened only to see whether it can be read; the table is loaded by path afterwards.
  if (FILE* f = std::fopen(path.c_str(), "r")) {
    std::fclose(f);
    return sim::SymbolTable::load(path);
  }
  return std::nullopt;
}

// The loader's map, when the symbols have its regions: the payload header
// is read where the image was loaded.
std::optional<sim::LoaderMap> loader_map_for(const sim::Board& board,
                                             const std::optional<sim::SymbolTable>& symbols,
                                             uint32_t entry) {
  const sim::BoardConfig& config = board.config();
  // Only these two symbols decide whether there is a map. Once both exist, loader_map requires the
  // remaining region symbols too.
  if (!symbols || !symbols->contains("payload_start") || !symbols->contains("boot_main"))
    return std::nullopt;
  const uint32_t payload_start = symbols->address("payload_start");
  // Keeps the unsigned subtraction below from wrapping round to a huge offset.
  if (payload_start < config.link_address) return std::nullopt;
  // payload_start is a link-time address, while the image still lies at its entry, so only the
  // distance from the link address carries over. With a link address of 0x81000000, payload_start
  // at 0x81002000 and entry at 0x80001000, the header is read at 0x80003000.
  const auto header =
      board.read_memory(entry + (payload_start - config.link_address), PAYLOAD_HEADER_SIZE);
  return sim::loader_map(config, *symbols, header);
}

// A guard hit with its region resolved when it is collected. The view stays valid because
// region_name returns string literals; it is empty when there is no map.
struct Hit {
  sim::GuardHit hit;
  std::string_view region;
};

// A symbol wins over a number of the same spelling. Text that is neither ends as a Usage error.
uint32_t stop_address(const std::string& text, const std::optional<sim::SymbolTable>& symbols) {
  if (symbols && symbols->contains(text)) return symbols->address(text);
  return parse_word(text, "--stop (not a number, nor a symbol)");
}

// Loads the image before anything else, because the entry it yields feeds the firmware set-up, the
// code ranges, the payload header's position and the default skip. Guards and stop conditions are
// settled before the first instruction runs. The report follows, and --follow continues the same
// board last.
int run(const Options& o) {
  const sim::BoardConfig& config = sim::board_config(o.board);
  sim::Board board(config);

  uint32_t entry = 0;
  if (o.elf) {
    entry = board.load_elf_file(*o.elf).entry;
  } else {
    entry = o.at.value_or(config.kernel_address);
    board.load_raw(sim::read_file(*o.raw), entry);
  }
  board.set_firmware(o.firmware, entry);

  const std::optional<sim::SymbolTable> symbols = symbols_for(o);
  uint32_t code_size = sim::default_code_span;
  if (o.code_size) {
    // payload_start must lie strictly above the link address, or the difference would be 0 or
    // wrap; the default span stays in force then.
    code_size = *o.code_size;
  } else if (symbols && symbols->contains("payload_start") &&
             symbols->address("payload_start") > config.link_address) {
    code_size = symbols->address("payload_start") - config.link_address;
  }
  board.set_code_ranges(sim::default_code_ranges(config, entry, code_size));
  // The last value is passed apart from the script as the answer that repeats: 0x20,0x60 gives a
  // script of 0x20 alone and then 0x60 for ever. The test matters because end() - 1 and back()
  // need a non-empty list.
  if (!o.lsr.empty()) {
    std::vector<uint32_t> script(o.lsr.begin(), o.lsr.end() - 1);
    board.uart().set_lsr_script(std::move(script), o.lsr.back());
  }
  // Built before the boot, while the payload header is still in memory as it was loaded.
  const std::optional<sim::LoaderMap> map =
      o.guards ? loader_map_for(board, symbols, entry) : std::nullopt;
  // Without the map: the firmware's and the exception vectors' memory lies
  // below the image.
  const sim::WriteGuard board_guard = sim::WriteGuard().allow(
      config.kernel_address, config.ram_size - (config.kernel_address & 0x1FFFFFFF));
  // With it, the guard changes when the start-up hands over to boot_main,
  // unless the user stops elsewhere.
  const bool two_phases = map && !o.stop && !o.skip && !o.no_stop;
  // A run in one piece gets the union of both phases' ranges, since nothing switches guards at the
  // hand-over. It therefore lets later writes to the loader's own image pass, which the two-phase
  // run reports.
  if (o.guards)
    board.set_write_guard(!map         ? board_guard
                          : two_phases ? sim::startup_writes(*map)
                                       : sim::loader_writes(*map));

  sim::RunOptions run;
  if (!o.no_stop) {
    run.stop_at = o.stop ? stop_address(*o.stop, symbols) : config.kernel_address;
    // When the image is entered at the stop address, the entry itself is the first arrival and
    // must be let pass. A raw image without --at is such a case: entry equals the kernel address,
    // so skip becomes 1 and the next arrival ends the run.
    run.skip = o.skip.value_or(*run.stop_at == entry ? 1 : 0);
  }
  run.budget = o.budget;
  run.timeout_ms = o.timeout_ms;
  run.count_instructions = o.count;

  const auto started = std::chrono::steady_clock::now();
  std::vector<Hit> hits;
  uint64_t hit_count = 0;
  // Adds to the totals because a two-phase run calls it twice, once for each guard.
  const auto collect_hits = [&] {
    hit_count += board.guard_hit_count();
    for (const sim::GuardHit& h : board.guard_hits())
      hits.push_back({h, map ? sim::region_name(*map, h.address) : ""});
  };
  sim::RunResult r;
  // The start-up has to write the loader's image at the link address, but nothing should write
  // there afterwards. The run therefore pauses at boot_main to exchange the guard and then
  // continues from the same state.
  if (two_phases) {
    // The entry's own arrival at the kernel address lies in the first phase.
    sim::RunOptions startup = run;
    startup.stop_at = map->boot_main;
    startup.skip = 0;
    r = board.boot(startup);
    // If the start-up halts, hangs or faults, r keeps that outcome and the second phase is not
    // run.
    if (r.outcome == sim::Outcome::stopped) {
      // The first guard's hits are gathered before another guard replaces it.
      collect_hits();
      board.set_write_guard(sim::boot_writes(*map));
      sim::RunOptions rest = run;
      // The entry's arrival was used up in the first phase, so the next arrival at the kernel
      // address is the real one.
      rest.skip = 0;
      // A budget of 0 means no limit, so a used-up budget must not become 0. With 1000 allowed and
      // 1000 spent, the rest gets 1; with 400 spent it gets 600.
      if (rest.budget != 0)
        rest.budget = rest.budget > r.instructions ? rest.budget - r.instructions : 1;
      // r is about to be overwritten, and the report's count and speed should cover both phases.
      const uint64_t startup_instructions = r.instructions;
      r = board.run(rest);
      r.instructions += startup_instructions;
    }
  } else {
    r = board.boot(run);
  }
  // Gathers the hits of the last guard in force, whether the run had one phase or two.
  if (o.guards) collect_hits();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const sim::UartModel& uart = board.uart();

  std::cout << "--- console (" << uart.transcript().size() << " bytes) ---\n"
            << uart.transcript() << "\n--- end of console ---\n";
  if (o.escape) std::cout << sim::escape_transcript(uart.transcript()) << "\n";
  std::cout << "outcome: " << outcome_line(r, config) << "\n";
  if (r.fault.kind != sim::FaultKind::none)
    std::cout << "fault kind: " << sim::fault_kind_name(r.fault.kind) << "\n";

  size_t cache_ops = 0, syncs = 0;
  for (const sim::CodeEvent& e : board.code_log()) {
    cache_ops += e.kind == sim::Watched::cache;
    syncs += e.kind == sim::Watched::sync;
  }
  // A budget needs instructions counted even under --no-count, so the figure is printed in that
  // case too.
  if (o.count || o.budget != 0) {
    std::cout << "instructions: " << r.instructions << "\n";
  }
  std::printf("elapsed: %.2f s", seconds);
  if ((o.count || o.budget != 0) && seconds > 0)
    std::printf(" (%.1f M instructions/s)", r.instructions / seconds / 1e6);
  std::printf("\n");
  std::fflush(stdout);
  std::printf("code watched: %u bytes from 0x%08x\n", code_size, entry);
  std::cout << "cache operations: " << cache_ops << ", sync: " << syncs << "\n";
  std::cout << "uart: " << uart.stores().size() << " stores, " << uart.lsr_reads()
            << " status reads, " << uart.violations().size() << " other accesses\n";
  if (o.guards) {
    std::cout << (map ? "writes outside the loader's memory map: "
                      : "writes below the kernel address: ")
              << hit_count << "\n";
    // Lists at most eight hits; hit_count above gives the total over the whole run.
    for (size_t i = 0; i < hits.size() && i < 8; ++i) {
      const sim::GuardHit& h = hits[i].hit;
      std::printf("  %u bytes at 0x%08x by pc 0x%08x", h.size, h.address, h.pc);
      // A string_view promises no terminating zero, so its length is passed as the precision.
      if (!hits[i].region.empty())
        std::printf(" (%.*s)", static_cast<int>(hits[i].region.size()), hits[i].region.data());
      std::printf("\n");
    }
  }
  std::cout << "state:\n" << sim::format_state(r.state);

  // Continues from the stop only; after a halt, hang or fault there is no kernel to follow.
  if (o.follow != 0 && r.outcome == sim::Outcome::stopped) {
    // The kernel's code is in place only now: watch it for its own halt.
    const size_t loader_bytes = uart.transcript().size();
    board.clear_write_guard();
    board.set_code_ranges(sim::default_code_ranges(config, r.state.pc, sim::default_code_span));
    // Kept apart from r, so the exit status still tells how the loader's run ended, whatever the
    // kernel does.
    const sim::RunResult k = board.run({.stop_at = std::nullopt, .budget = o.follow});
    std::cout << "--- kernel's console ---\n"
              << uart.transcript().substr(loader_bytes) << "\n--- end of kernel's console ---\n"
              << "kernel: " << sim::outcome_name(k.outcome) << " after " << k.instructions
              << " instructions\n";
  }
  return exit_code(r.outcome);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(parse_args(argc, argv));
  } catch (const Usage& e) {
    std::cerr << "mipsim: " << e.what() << "\n" << usage_text;
    return exit_usage;
  } catch (const std::exception& e) {
    std::cerr << "mipsim: " << e.what() << "\n";
    return exit_input;
  }
}
