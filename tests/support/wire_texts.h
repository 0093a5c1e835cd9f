// What the loader's console puts on the line, byte for byte (CR after every
// LF), written out once for every test that reads a transcript. These are
// the tests' own copy, not the loader's texts: a change to either shows.
#pragma once

#include <string>

namespace wire_texts {

// The banner's first line alone, as one console_printf sends it.
inline const std::string banner_first_line = "\n\r\n\rKelvane kernel loader for MIPS based SoC\n\r";
inline const std::string banner =
    banner_first_line +
    "LZMA decoding after the published LZMA-alone format, built for this loader\n\r";

inline const std::string decompressing = "Decompressing kernel... ";

// The three ways a boot on MT7621 ends.
inline const std::string started =
    banner + decompressing + "done!\n\rStarting kernel at 80001000...\n\r\n\r";
inline const std::string rejected =
    banner + "Incorrect LZMA stream properties!\n\r\n\rSystem halted!\n\r";
inline const std::string data_error =
    banner + decompressing + "failed, data error!\n\r\n\rSystem halted!\n\r";

}  // namespace wire_texts
