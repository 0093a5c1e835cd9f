/*
 * Boots one loader image on a fresh emulated board and reports the first rule the run breaks.
 * with_payload puts damaged bytes into a linked ELF file; boot_damaged loads such a file and hands
 * the board to judge, which runs start-up and the boot proper under separate write guards. The
 * transcript then gives the path, which is checked against the way the run ended, the payload's
 * header and the caller's expectation. Kernel memory is compared last, and only for a run that
 * started the kernel and passed the other checks.
 */
#include "damaged_boot.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "boot_run.h"
#include "layout.h"
#include "sim/board_sim.h"
#include "sim/loader_map.h"
#include "sim/run_report.h"

namespace hostile {
namespace {

constexpr uint32_t header_size = PAYLOAD_HEADER_SIZE;
constexpr uint32_t properties_limit = LZMA_PROPERTIES_LIMIT;
// Where with_payload expects the byte at the startup symbol to lie in the ELF file; it has to
// agree with how the image is linked.
constexpr uint32_t elf_segment_offset = 0x1000;

using board_test::wire_data_error;
using board_test::wire_rejected;
using board_test::wire_started;

using board_test::hex;

// Needs at least one recorded hit, since front() of an empty list is undefined; callers test
// guard_hit_count() first.
std::string first_hit(const sim::Board& board, const sim::LoaderMap& map) {
  const auto& h = board.guard_hits().front();
  return std::to_string(board.guard_hit_count()) + " guarded write(s), first of " +
         std::to_string(h.size) + " bytes to " + hex(h.address) + " (" +
         std::string(sim::region_name(map, h.address)) + ") at pc " + hex(h.pc);
}

std::string describe(const sim::RunResult& r) {
  std::string text(sim::outcome_name(r.outcome));
  if (!r.fault.message.empty()) text += ": " + r.fault.message;
  return text + " (pc " + hex(r.state.pc) + ")";
}

// Only an exact match counts: a cut-off message, or a known one with extra output, gives nullopt,
// which judge reports as a failure.
std::optional<Path> path_of(const std::string& wire) {
  if (wire == wire_rejected) return Path::rejected;
  if (wire == wire_data_error) return Path::data_error;
  if (wire == wire_started) return Path::started;
  return std::nullopt;
}

// Printable form of a transcript for a failure line.
std::string quoted(const std::string& wire) { return "\"" + sim::escape_transcript(wire) + "\""; }

// A hang detector, not a speed target: every pass of the decoding loop
// writes at least one byte and costs far fewer than 2000 instructions, the
// workspace costs a few per cell, the rest of the boot a few million.
uint64_t boot_budget(const sim::LoaderMap& m) {
  // The factors are widened first because 2000 * kernel_bytes passes 32 bits above 2147483 bytes.
  // A 16 KiB kernel gets 20000000 + 32768000 instructions plus the workspace share.
  return 20'000'000 + uint64_t{4} * m.workspace_bytes + uint64_t{2000} * m.kernel_bytes;
}

// The kernel area past the declared size still holds what the firmware
// loaded there (the image, then zero RAM), up to a window's length.
std::string check_untouched_tail(const sim::Board& board, std::span<const uint8_t> segment,
                                 uint32_t kernel_address, uint32_t declared_size,
                                 uint32_t link_address) {
  constexpr uint32_t window = 4096;
  const uint64_t from = uint64_t{kernel_address} + declared_size;
  const uint64_t to = std::min<uint64_t>(from + window, link_address);
  // Nothing is left to check when the declared size reaches link_address. Otherwise, with a
  // segment of 9000 bytes and a declared size of 8000, offsets 8000 to 8999 are compared with the
  // segment and the rest of the window with 0.
  if (from >= to) return {};
  const auto bytes =
      board.read_memory(static_cast<uint32_t>(from), static_cast<uint32_t>(to - from));
  for (uint32_t i = 0; i < bytes.size(); ++i) {
    const uint64_t offset = from - kernel_address + i;
    const uint8_t loaded = offset < segment.size() ? segment[offset] : 0;
    if (bytes[i] != loaded)
      return "the kernel area changed past the declared size, at " +
             hex(static_cast<uint32_t>(from + i));
  }
  return {};
}

std::string check_globals(const sim::Board& board, const ImageLayout& l,
                          std::span<const uint8_t> payload, const sim::LoaderMap& m) {
  // The header read leaves these; the decoder reads them and writes neither.
  const uint32_t length = static_cast<uint32_t>(payload.size());
  if (board.read_word(l.payload_cursor) != m.payload_start + header_size)
    return "payload_cursor is " + hex(board.read_word(l.payload_cursor));
  // For a payload cut inside the header the unsigned difference wraps, and the loader's word must
  // hold the wrapped value: three bytes short gives 0xFFFFFFFD.
  if (board.read_word(l.payload_remaining) != length - header_size)
    return "payload_remaining is " + hex(board.read_word(l.payload_remaining));
  if (board.read_word(l.kernel_image_size) != m.declared_size)
    return "kernel_image_size is " + hex(board.read_word(l.kernel_image_size));
  return {};
}

Verdict judge(sim::Board& board, const ImageLayout& layout, std::span<const uint8_t> payload,
              std::span<const uint8_t> segment, Expect expect, std::span<const uint8_t> kernel) {
  const uint32_t kernel_address = board.config().kernel_address;
  // Built from the payload as damaged, so the permitted writes and the budget follow the size it
  // declares, not the real kernel's.
  const sim::LoaderMap map = board_test::memory_map_of(board.config(), layout.symbols, payload);
  Verdict v;

  board.set_write_guard(sim::startup_writes(map));
  const auto startup = board.boot({.stop_at = map.boot_main, .budget = 20'000'000});
  v.instructions = startup.instructions;
  if (startup.outcome != sim::Outcome::stopped) {
    v.failure = "start-up did not reach boot_main: " + describe(startup);
    return v;
  }
  if (board.guard_hit_count() != 0) {
    v.failure = "start-up: " + first_hit(board, map);
    return v;
  }

  board.set_write_guard(sim::boot_writes(map));
  // Past start-up, the next arrival at the kernel address is the jump into
  // the kernel. No wall-clock limit: the engine's misfires when several
  // boards run in threads, and the budget bounds every run anyway.
  const auto r = board.run({.stop_at = kernel_address, .budget = boot_budget(map)});
  v.instructions += r.instructions;
  const std::string wire = board.uart().transcript();
  v.path = path_of(wire);

  if (board.guard_hit_count() != 0) {
    // The first broken rule names the failure. Stray writes lead the chain because they can cause
    // the later symptoms, such as a hang or a garbled transcript.
    v.failure = first_hit(board, map);
  } else if (r.outcome == sim::Outcome::hung || r.outcome == sim::Outcome::fault) {
    v.failure = describe(r) + ", transcript " + quoted(wire);
  } else if (!board.uart().violations().empty()) {
    v.failure = "UART access outside the transmit and line status registers";
  } else if (!v.path) {
    v.failure = "transcript is none of the three paths: " + quoted(wire);
  } else if ((*v.path == Path::started) != (r.outcome == sim::Outcome::stopped)) {
    // Fails both ways: a started transcript without arrival at the kernel address, and a rejected
    // or data error transcript with it.
    v.failure = std::string(path_name(*v.path)) + " transcript, but the run " + describe(r);
  } else if ((*v.path == Path::rejected) != (map.properties >= properties_limit)) {
    v.failure =
        std::string(path_name(*v.path)) + " with properties " + std::to_string(map.properties);
  } else if (*v.path != Path::rejected && map.kernel_bytes == 0 && *v.path != Path::data_error) {
    // Applies whatever expect says. A rejected run is exempt, since bad properties end the boot
    // whatever the size.
    v.failure = std::string(path_name(*v.path)) + " with a declared size of " +
                std::to_string(map.declared_size) + ", which the loader refuses";
  } else if (expect == Expect::data_error && *v.path != Path::data_error) {
    v.failure = std::string(path_name(*v.path)) + ", where only a data error is possible";
  } else if (expect == Expect::kernel_prefix && *v.path != Path::started) {
    v.failure = std::string(path_name(*v.path)) + ", where the kernel must start";
  } else if (auto g = check_globals(board, layout, payload, map); !g.empty()) {
    v.failure = g;
  }
  // An empty failure implies that v.path is set, because a missing path was reported above; that
  // makes the dereference valid.
  if (!v.failure.empty() || *v.path != Path::started) return v;

  v.failure =
      check_untouched_tail(board, segment, kernel_address, map.kernel_bytes, map.link_address);
  if (v.failure.empty() && expect == Expect::kernel_prefix) {
    // The smaller length keeps the iterator inside the reference: a declared size of 1000 compares
    // the first 1000 bytes of a longer kernel.
    const uint32_t n = std::min<uint32_t>(map.kernel_bytes, static_cast<uint32_t>(kernel.size()));
    if (board.read_memory(kernel_address, n) !=
        std::vector<uint8_t>(kernel.begin(), kernel.begin() + n))
      v.failure = "started with bytes that differ from the kernel's first " + std::to_string(n);
  }
  return v;
}

}  // namespace

std::string_view path_name(Path path) {
  switch (path) {
    case Path::rejected: return "properties rejected";
    case Path::data_error: return "data error";
    case Path::started: return "kernel started";
  }
  return "?";
}

// The addresses hold for this link only; an ELF file linked at another payload length needs its
// own layout.
ImageLayout ImageLayout::of(const board_test::LoaderImage& image) {
  return {
      .symbols = image.symbols,
      .payload_remaining = image.symbol("payload_remaining"),
      .payload_cursor = image.symbol("payload_cursor"),
      .kernel_image_size = image.symbol("kernel_image_size"),
  };
}

Verdict boot_damaged(std::span<const uint8_t> elf, const ImageLayout& layout,
                     std::span<const uint8_t> payload, Expect expect,
                     std::span<const uint8_t> kernel) {
  sim::Board board;
  const sim::ElfImage loaded = board.load_elf(elf);
  board.set_firmware(sim::default_firmware_setup(), board.config().kernel_address);
  // loaded has to outlive this call, because judge sees the segment only through a span. at(0)
  // throws if the file has no segment.
  return judge(board, layout, payload, loaded.segments.at(0).bytes, expect, kernel);
}

std::vector<uint8_t> with_payload(std::span<const uint8_t> base_elf, const ImageLayout& layout,
                                  std::span<const uint8_t> payload) {
  const uint32_t payload_start = layout.symbols.address("payload_start");
  // A payload_start 0x2A40 bytes after startup gives file offset 0x3A40.
  const size_t offset = elf_segment_offset + (payload_start - layout.symbols.address("startup"));
  // The length is fixed by the linked payload_start and payload_end symbols, which patching the
  // bytes does not move.
  if (payload.size() != layout.symbols.address("payload_end") - payload_start ||
      offset + payload.size() > base_elf.size())
    throw std::invalid_argument("a payload of another length needs its own link");
  std::vector<uint8_t> elf(base_elf.begin(), base_elf.end());
  std::copy(payload.begin(), payload.end(), elf.begin() + static_cast<std::ptrdiff_t>(offset));
  return elf;
}

}  // namespace hostile
