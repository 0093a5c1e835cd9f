// The texts the boot sequence prints. Each starts on a 4-byte boundary, as
// the image's layout requires: alignas says so, rather than the compiler's
// habit of aligning char arrays (which an explicit alignment turns off).
#pragma once

alignas(4) inline constexpr char banner_text[] = "\n\nKelvane kernel loader for MIPS based SoC\n";
alignas(4) inline constexpr char attribution_text[] =
    "LZMA decoding after the published LZMA-alone format, built for this loader\n";
alignas(4) inline constexpr char bad_properties_text[] = "Incorrect LZMA stream properties!\n";
alignas(4) inline constexpr char halted_text[] = "\nSystem halted!\n";
alignas(4) inline constexpr char decompressing_text[] = "Decompressing kernel... ";
alignas(4) inline constexpr char failed_text[] = "failed, ";
alignas(4) inline constexpr char data_error_text[] = "data error!\n";
alignas(4) inline constexpr char done_text[] = "done!\n";
alignas(4) inline constexpr char starting_text[] = "Starting kernel at %08x...\n\n";
