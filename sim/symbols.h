// Symbol files as `nm -n` writes them ("82000000 T startup", or with the
// address sign-extended to 16 digits, as the cross nm does), so tests can
// call and stop at the cross-compiled routines by name.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <string>

namespace sim {

class SymbolTable {
 public:
  // Lines that are not "<hex address> <type> <name>" (undefined symbols,
  // blank lines) are skipped.
  static SymbolTable parse(std::istream& in);
  static SymbolTable load(const std::string& path);  // throws if unreadable

  // Throws std::out_of_range naming the symbol when it is missing.
  uint32_t address(const std::string& name) const;
  bool contains(const std::string& name) const { return symbols_.count(name) != 0; }
  const std::map<std::string, uint32_t>& all() const { return symbols_; }

 private:
  std::map<std::string, uint32_t> symbols_;
};

}  // namespace sim
