/*
 * Wraps one Unicorn instance: the constructor opens it and maps the board's memory, and the
 * destructor closes it. Memory calls reduce their address with to_physical, while runs and the pc
 * use the address as given. Adding or removing a hook only marks the translations stale, and the
 * next start drops them once however many hooks changed. Setup, writes and register reads throw
 * when the engine refuses, but start hands its error code back to the caller.
 */
#include "engine.h"

#include <unicorn/unicorn.h>

#include <stdexcept>
#include <utility>

namespace sim {
namespace {

void check(uc_err err, const char* what) {
  if (err != UC_ERR_OK) throw std::runtime_error(std::string(what) + ": " + uc_strerror(err));
}

uint32_t read_u32(uc_engine* uc, int reg, const char* what) {
  uint32_t v = 0;
  check(uc_reg_read(uc, reg, &v), what);
  return v;
}

}  // namespace

// --- hooks ------------------------------------------------------------------

Engine::Hook::Hook(Hook&& other) noexcept
    : engine_(std::exchange(other.engine_, nullptr)), handle_(std::exchange(other.handle_, 0)) {}

// The hook held so far is removed first, since overwriting its handle would leave it installed
// with nothing able to delete it. The exchange empties other, so that its destructor does nothing.
Engine::Hook& Engine::Hook::operator=(Hook&& other) noexcept {
  if (this != &other) {
    remove();
    engine_ = std::exchange(other.engine_, nullptr);
    handle_ = std::exchange(other.handle_, 0);
  }
  return *this;
}

Engine::Hook::~Hook() { remove(); }

// Removing cannot fail for a hook the engine gave out; a destructor could
// not report it anyway.
void Engine::Hook::remove() {
  // A default-built, moved-from or already removed hook has no engine, so calling this again is
  // harmless. The hook keeps a plain pointer, so the Engine has to outlive it.
  if (engine_ == nullptr) return;
  uc_hook_del(engine_->uc_, handle_);
  engine_->translations_stale_ = true;
  engine_ = nullptr;
}

// Unicorn reads a range with begin above end, such as the 1, 0 most callers in the header pass, as
// every address. The returned Hook owns the handle, so discarding it removes the hook at once.
Engine::Hook Engine::add(HookKind kind, void* callback, void* user, uint64_t begin, uint64_t end) {
  int type = 0;
  switch (kind) {
    case HookKind::code: type = UC_HOOK_CODE; break;
    case HookKind::block: type = UC_HOOK_BLOCK; break;
    case HookKind::write: type = UC_HOOK_MEM_WRITE; break;
    case HookKind::bad_access: type = UC_HOOK_MEM_INVALID; break;
    case HookKind::exception: type = UC_HOOK_INTR; break;
  }
  uc_hook handle = 0;
  check(uc_hook_add(uc_, &handle, type, callback, user, begin, end), "adding a hook");
  translations_stale_ = true;
  return Hook(this, handle);
}

FaultKind Engine::bad_access_kind(int engine_type) {
  switch (engine_type) {
    case UC_MEM_READ_UNMAPPED: return FaultKind::read_unmapped;
    case UC_MEM_WRITE_UNMAPPED: return FaultKind::write_unmapped;
    case UC_MEM_FETCH_UNMAPPED: return FaultKind::fetch_unmapped;
    case UC_MEM_READ_PROT: return FaultKind::read_protected;
    case UC_MEM_WRITE_PROT: return FaultKind::write_protected;
    case UC_MEM_FETCH_PROT: return FaultKind::fetch_protected;
    default: return FaultKind::engine;
  }
}

// Unicorn passes the offset from the start of the mapped page, but the model counts from the
// UART's own base. With the UART 0x100 into its page, offset 0x104 becomes 4.
uint64_t Engine::uart_read(uc_struct*, uint64_t offset, unsigned size, void* user) {
  Engine& e = *static_cast<Engine*>(user);
  return e.uart_.read(static_cast<uint32_t>(offset) - e.uart_in_page_, size);
}

void Engine::uart_write(uc_struct*, uint64_t offset, unsigned size, uint64_t value, void* user) {
  Engine& e = *static_cast<Engine*>(user);
  e.uart_.write(static_cast<uint32_t>(offset) - e.uart_in_page_, size,
                static_cast<uint32_t>(value));
}

// --- the map ------------------------------------------------------------------

Engine::Engine(const BoardConfig& config, UartModel& uart)
    : ram_size_(config.ram_size), uart_(uart), uart_in_page_(config.uart_physical % page_size) {
  // Mappings must begin on a page boundary, so a UART at 0x18020100 gives the page 0x18020000 and
  // an offset of 0x100.
  const uint32_t uart_page = config.uart_physical - uart_in_page_;
  // RAM is mapped from physical 0, so a size no larger than the UART's page address keeps the two
  // apart.
  if (ram_size_ == 0 || ram_size_ % page_size != 0 || ram_size_ > uart_page) {
    throw std::invalid_argument("RAM size " + hex_word(ram_size_) +
                                " must be whole pages below the UART");
  }
  uc_engine* uc = nullptr;
  check(uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_LITTLE_ENDIAN), &uc),
        "uc_open");
  uc_ = uc;
  // A constructor that throws never gets its destructor run, so a failure after uc_open has to
  // close the engine here.
  try {
    // The model has to be chosen before the mappings: Unicorn sets its core up on the first call
    // that needs it and refuses a new model afterwards.
    check(uc_ctl_set_cpu_model(uc_, UC_CPU_MIPS32_74KF), "selecting the 74Kf");
    check(uc_mem_map(uc_, 0, ram_size_, UC_PROT_ALL), "mapping RAM");
    check(uc_mmio_map(uc_, uart_page, page_size, uart_read, this, uart_write, this),
          "mapping the UART");
    // Stores by the emulated code fault here, but uc_mem_write ignores the protection, which is
    // how write() can fill the ROM.
    check(uc_mem_map(uc_, rom_physical, rom_size, UC_PROT_READ | UC_PROT_EXEC), "mapping the ROM");
    check(uc_mem_map(uc_, to_physical(rom_scratch), page_size, UC_PROT_READ | UC_PROT_WRITE),
          "mapping the ROM scratch page");
  } catch (...) {
    uc_close(uc_);
    throw;
  }
}

Engine::~Engine() { uc_close(uc_); }

// --- memory -------------------------------------------------------------------

void Engine::write_ram(uint32_t address, std::span<const uint8_t> bytes) {
  const uint64_t phys = to_physical(address);
  if (phys + bytes.size() > ram_size_) {
    throw std::runtime_error("write of " + std::to_string(bytes.size()) + " bytes at " +
                             hex_word(address) + " leaves RAM");
  }
  check(uc_mem_write(uc_, phys, bytes.data(), bytes.size()), "writing memory");
}

std::vector<uint8_t> Engine::read_ram(uint32_t address, uint32_t size) const {
  // The sum is taken in 64 bits: address 0x1000 with size 0xFFFFF000 gives 0x100000000 and is
  // refused, where 32 bits would wrap to 0 and pass. The test also comes before the buffer is
  // allocated.
  const uint64_t phys = to_physical(address);
  if (phys + size > ram_size_) {
    throw std::runtime_error("read of " + std::to_string(size) + " bytes at " + hex_word(address) +
                             " leaves RAM");
  }
  std::vector<uint8_t> bytes(size);
  check(uc_mem_read(uc_, phys, bytes.data(), size), "reading memory");
  return bytes;
}

// There is no RAM check, so any mapped page can be written. Translations are not marked stale;
// after rewriting code, call drop_translations().
void Engine::write(uint32_t address, std::span<const uint32_t> words) {
  check(uc_mem_write(uc_, to_physical(address), words.data(), words.size_bytes()),
        "writing memory");
}

std::vector<uint32_t> Engine::read_words(uint32_t address, uint32_t count) const {
  std::vector<uint32_t> words(count);
  // One bulk read covers the usual case. It fails as a whole if any part is unmapped, so the loop
  // below then reads single words up to the first unreadable one: asking for 8 words with 3 left
  // returns 3.
  if (uc_mem_read(uc_, to_physical(address), words.data(), words.size() * 4) == UC_ERR_OK)
    return words;
  words.clear();
  while (words.size() < count) {
    const std::optional<uint32_t> word = word_at(address + 4 * static_cast<uint32_t>(words.size()));
    if (!word) break;
    words.push_back(*word);
  }
  return words;
}

std::optional<uint32_t> Engine::word_at(uint32_t address) const {
  uint32_t word = 0;
  if (uc_mem_read(uc_, to_physical(address), &word, sizeof word) != UC_ERR_OK) return std::nullopt;
  return word;
}

// --- registers ----------------------------------------------------------------

uint32_t Engine::reg(Reg r) const {
  return read_u32(uc_, UC_MIPS_REG_0 + index(r), "reading a register");
}

void Engine::set_reg(Reg r, uint32_t value) {
  // Register 0 is hardwired to zero, so a write to it is dropped without an error.
  if (r == Reg::zero) return;
  check(uc_reg_write(uc_, UC_MIPS_REG_0 + index(r), &value), "writing a register");
}

// Fetches the whole file in one engine call; each pointer leads to its own slot, so gpr[i] is
// register i.
Registers Engine::registers() const {
  Registers gpr{};
  int ids[reg_count];
  void* values[reg_count];
  for (int i = 0; i < reg_count; ++i) {
    ids[i] = UC_MIPS_REG_0 + i;
    values[i] = &gpr[i];
  }
  check(uc_reg_read_batch(uc_, ids, values, reg_count), "reading the registers");
  return gpr;
}

uint32_t Engine::pc() const { return read_u32(uc_, UC_MIPS_REG_PC, "reading the pc"); }

void Engine::set_pc(uint32_t value) {
  check(uc_reg_write(uc_, UC_MIPS_REG_PC, &value), "writing the pc");
}

uint32_t Engine::hi() const { return read_u32(uc_, UC_MIPS_REG_HI, "reading hi"); }

uint32_t Engine::lo() const { return read_u32(uc_, UC_MIPS_REG_LO, "reading lo"); }

// --- running ------------------------------------------------------------------

// Dropping the translations of RAM and ROM page by page is cheap; a whole
// flush would clear the engine's entire 1 GiB code buffer.
void Engine::flush_translations() {
  check(uc_ctl_remove_cache(uc_, uint64_t{kseg0_base}, uint64_t{kseg0_base} + ram_size_),
        "dropping translations of RAM");
  check(uc_ctl_remove_cache(uc_, uint64_t{reset_vector}, uint64_t{reset_vector} + rom_size),
        "dropping translations of the ROM");
  // Cleared only after both ranges were dropped; if either call throws, the next start tries
  // again.
  translations_stale_ = false;
}

int Engine::start(uint32_t begin, uint64_t until, uint64_t timeout_us) {
  if (translations_stale_) flush_translations();
  // The last 0 means no limit on the instruction count. The code is returned unchecked, because a
  // fault in the emulated code is a result for the caller to interpret.
  return uc_emu_start(uc_, begin, until, timeout_us, 0);
}

void Engine::stop() { uc_emu_stop(uc_); }

// Unicorn reports no error when a run ends by timeout, so start()'s result cannot show it and this
// separate query is needed.
bool Engine::timed_out() const {
  size_t timed_out = 0;
  uc_query(uc_, UC_QUERY_TIMEOUT, &timed_out);
  return timed_out != 0;
}

std::string Engine::error_text(int err) { return uc_strerror(static_cast<uc_err>(err)); }

}  // namespace sim
