/*
 * Finds the instructions worth hooking and records the ones that run. A scan reads each range's
 * words from RAM, or from the place they will be copied from, and adds matching addresses to a set
 * that never shrinks. Execution then classifies the word afresh and logs it with the register
 * values of that moment.
 */
#include "code_watch.h"

#include <algorithm>

namespace sim {

std::vector<CodeRange> default_code_ranges(const BoardConfig& board, uint32_t entry,
                                           uint32_t span) {
  std::vector<CodeRange> ranges = {{entry, span, std::nullopt}};
  if (entry != board.link_address) ranges.push_back({board.link_address, span, entry});
  return ranges;
}

std::vector<uint32_t> CodeWatch::scan(const Engine& engine,
                                      const std::vector<CodeRange>& defaults) {
  std::vector<uint32_t> added;
  const uint64_t ram = engine.ram_size();
  for (const CodeRange& r : ranges_.value_or(defaults)) {
    // Rounds up to a whole word: a range at 0x80001002 starts at 0x80001004, and the 2 skipped
    // bytes also move the source and shorten the size.
    const uint32_t start = (r.start + 3) & ~3u;
    // Keeps the subtraction from r.size below from wrapping.
    if (r.size <= start - r.start) continue;
    const uint32_t source = r.copy_of.value_or(r.start) + (start - r.start);
    // Both the source and the place it lands must lie in RAM.
    const uint64_t room = ram - std::min(ram, uint64_t{to_physical(source)});
    // Clamping to ram first gives 0 for an address past RAM, not a huge wrapped value.
    const uint64_t room_here = ram - std::min(ram, uint64_t{to_physical(start)});
    const uint32_t size =
        static_cast<uint32_t>(std::min<uint64_t>({r.size - (start - r.start), room, room_here}));
    if (size < 4) continue;
    const std::vector<uint32_t> words = engine.read_words(source, size / 4);
    for (uint32_t i = 0; i < words.size(); ++i) {
      const uint32_t address = start + 4 * i;
      // Overlapping ranges or a repeated scan report an address once, because insert() refuses
      // duplicates.
      if (classify(words[i], address) != Watched::none && watched_.insert(address).second) {
        added.push_back(address);
      }
    }
  }
  return added;
}

Watched CodeWatch::execute(const Engine& engine, uint32_t pc) {
  const std::optional<uint32_t> read = engine.word_at(pc);
  if (!read) return Watched::none;
  const uint32_t word = *read;
  const Watched kind = classify(word, pc);
  switch (kind) {
    case Watched::none:
    case Watched::halt: break;
    case Watched::cache:
      log_.push_back(
          {kind, pc, rt(word), 0, engine.reg(static_cast<Reg>(rs(word))) + simm16(word)});
      break;
    case Watched::sync: log_.push_back({kind, pc, (word >> 6) & 31, 0, 0}); break;
    case Watched::ehb: log_.push_back({kind, pc, 0, 0, 0}); break;
    case Watched::mtc0:
      log_.push_back({kind, pc, rd(word), word & 7, engine.reg(static_cast<Reg>(rt(word)))});
      break;
  }
  return kind;
}

}  // namespace sim
