/*
 * Reads nm-style listings into a map from name to 32-bit address and looks names up in it. load
 * opens the file and hands the stream to parse, which skips lines it cannot use instead of
 * failing.
 */
#include "symbols.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sim {

SymbolTable SymbolTable::parse(std::istream& in) {
  SymbolTable table;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (!(fields >> address >> type >> name)) continue;
    size_t used = 0;
    unsigned long long value = 0;
    try {
      value = std::stoull(address, &used, 16);
    } catch (const std::exception&) {
      continue;
    }
    // The cross nm prints 32-bit MIPS addresses sign-extended to 64 bits.
    const bool fits = value <= 0xFFFFFFFFull || (value >> 32) == 0xFFFFFFFFull;
    // ffffffff82000000 is accepted and cut to 0x82000000; an address with trailing non-hex
    // characters is skipped.
    if (used != address.size() || !fits) continue;
    // emplace keeps the first entry for a repeated name, which in a list sorted by address is the
    // lowest one.
    table.symbols_.emplace(name, static_cast<uint32_t>(value));
  }
  return table;
}

SymbolTable SymbolTable::load(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error(path + ": cannot open symbol file");
  return parse(in);
}

uint32_t SymbolTable::address(const std::string& name) const {
  const auto it = symbols_.find(name);
  if (it == symbols_.end()) throw std::out_of_range("no symbol '" + name + "'");
  return it->second;
}

}  // namespace sim
