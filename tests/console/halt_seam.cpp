/*
 * Unwinds out of lp_Print, so its caller must catch ConsoleHalted.
 */
#include "halt_seam.h"

#include "console.h"

extern "C" void console_halt() { throw ConsoleHalted{}; }
