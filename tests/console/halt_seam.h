// The host's console_halt: instead of spinning, it throws console_halted
// back to the test, so that a fatal stop is observable and ends the call.
#pragma once

struct console_halted {};
