// The engine under the emulated board: a Unicorn MIPS32 74Kf core
// (little-endian) with the board's memory map, its registers, and hooks
// that remove themselves.
//
// Hooks are compiled into the translated code, so every hook added or
// removed makes the engine drop its translations before the next start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "board_config.h"
#include "mips_isa.h"
#include "run_types.h"
#include "uart_model.h"

struct uc_struct;

namespace sim {

// The board's memory map besides RAM (physical 0 up to the board's RAM size)
// and the UART's page: the boot ROM at physical 0x1FC00000, entered at the
// reset vector 0xBFC00000.
inline constexpr uint32_t page_size = 0x1000;
inline constexpr uint32_t rom_physical = 0x1FC00000;
inline constexpr uint32_t rom_size = page_size;
inline constexpr uint32_t reset_vector = 0xBFC00000;
inline constexpr uint32_t rom_cp0_probe = 0xBFC00400;
// Routines called through Board::call return here.
inline constexpr uint32_t rom_return_address = 0xBFC00800;
// Page the CP0 probe stores into (not RAM; the write guard ignores the probe).
inline constexpr uint32_t rom_scratch = 0xBFC01000;

class Engine {
 public:
  // A hook on the engine, removed when it goes (or is replaced).
  class Hook {
   public:
    Hook() = default;
    Hook(Hook&& other) noexcept;
    Hook& operator=(Hook&& other) noexcept;
    Hook(const Hook&) = delete;
    Hook& operator=(const Hook&) = delete;
    ~Hook();
    explicit operator bool() const { return engine_ != nullptr; }

   private:
    friend class Engine;
    Hook(Engine* engine, size_t handle) : engine_(engine), handle_(handle) {}
    void remove();

    Engine* engine_ = nullptr;
    size_t handle_ = 0;
  };

  // Maps RAM, the UART's page (served by uart, which must outlive the
  // engine), the ROM and its scratch page. Throws std::invalid_argument for
  // a RAM size that is not whole pages below the UART, std::runtime_error
  // when the engine refuses.
  Engine(const BoardConfig& config, UartModel& uart);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Memory by KSEG0, KSEG1 or physical address. The RAM forms throw
  // std::runtime_error for bytes outside RAM; write() reaches the ROM too.
  void write_ram(uint32_t address, std::span<const uint8_t> bytes);
  std::vector<uint8_t> read_ram(uint32_t address, uint32_t size) const;
  void write(uint32_t address, std::span<const uint32_t> words);
  // Up to count words from address, fewer where memory ends.
  std::vector<uint32_t> read_words(uint32_t address, uint32_t count) const;
  std::optional<uint32_t> word_at(uint32_t address) const;
  uint32_t ram_size() const { return ram_size_; }

  uint32_t reg(Reg r) const;
  void set_reg(Reg r, uint32_t value);
  Registers registers() const;
  uint32_t pc() const;
  void set_pc(uint32_t value);
  uint32_t hi() const;
  uint32_t lo() const;

  // Hooks calling a member function of owner: on_code<&T::f>(owner, begin,
  // end) calls f(pc) before each instruction in [begin, end]; on_block
  // f(start, size) as each block starts; on_write f(address, size, value)
  // at each store; on_bad_access f(kind, address, size) when an access
  // faults (the run then ends); on_exception f(number).
  template <auto F, class T>
  Hook on_code(T* owner, uint32_t begin, uint32_t end) {
    return add(HookKind::code, reinterpret_cast<void*>(&code_thunk<F, T>), owner, begin, end);
  }
  template <auto F, class T>
  Hook on_block(T* owner) {
    return add(HookKind::block, reinterpret_cast<void*>(&code_thunk<F, T>), owner, 1, 0);
  }
  template <auto F, class T>
  Hook on_write(T* owner) {
    return add(HookKind::write, reinterpret_cast<void*>(&write_thunk<F, T>), owner, 1, 0);
  }
  template <auto F, class T>
  Hook on_bad_access(T* owner) {
    return add(HookKind::bad_access, reinterpret_cast<void*>(&bad_access_thunk<F, T>), owner, 1, 0);
  }
  template <auto F, class T>
  Hook on_exception(T* owner) {
    return add(HookKind::exception, reinterpret_cast<void*>(&exception_thunk<F, T>), owner, 1, 0);
  }

  // Code changed behind the engine's back (the ROM was rewritten).
  void drop_translations() { translations_stale_ = true; }

  // Runs from begin until the pc reaches until, a hook stops it, or
  // timeout_us passes (0: no limit). Returns the engine's error code.
  int start(uint32_t begin, uint64_t until, uint64_t timeout_us = 0);
  void stop();
  bool timed_out() const;
  static std::string error_text(int err);

 private:
  enum class HookKind { code, block, write, bad_access, exception };

  Hook add(HookKind kind, void* callback, void* user, uint64_t begin, uint64_t end);
  void flush_translations();
  static FaultKind bad_access_kind(int engine_type);
  static uint64_t uart_read(uc_struct*, uint64_t offset, unsigned size, void* user);
  static void uart_write(uc_struct*, uint64_t offset, unsigned size, uint64_t value, void* user);

  // The engine's callbacks, turned into calls on their owners. The memory
  // type arrives as the engine's enum, which is an int.
  template <auto F, class T>
  static void code_thunk(uc_struct*, uint64_t address, uint32_t size, void* user) {
    if constexpr (std::is_invocable_v<decltype(F), T*, uint32_t>) {
      (static_cast<T*>(user)->*F)(static_cast<uint32_t>(address));
    } else {
      (static_cast<T*>(user)->*F)(static_cast<uint32_t>(address), size);
    }
  }
  template <auto F, class T>
  static void write_thunk(uc_struct*, int, uint64_t address, int size, int64_t value, void* user) {
    (static_cast<T*>(user)->*F)(static_cast<uint32_t>(address), static_cast<uint32_t>(size),
                                static_cast<uint32_t>(value));
  }
  template <auto F, class T>
  static bool bad_access_thunk(uc_struct*, int type, uint64_t address, int size, int64_t,
                               void* user) {
    (static_cast<T*>(user)->*F)(bad_access_kind(type), static_cast<uint32_t>(address),
                                static_cast<uint32_t>(size));
    return false;
  }
  template <auto F, class T>
  static void exception_thunk(uc_struct*, uint32_t number, void* user) {
    (static_cast<T*>(user)->*F)(static_cast<int>(number));
  }

  uc_struct* uc_ = nullptr;
  uint32_t ram_size_;
  UartModel& uart_;
  uint32_t uart_in_page_;  // the UART's offset in its page
  bool translations_stale_ = false;
};

}  // namespace sim
