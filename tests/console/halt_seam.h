// The host's console_halt: instead of spinning, it throws ConsoleHalted
// back to the test, so that a fatal stop is observable and ends the call.
#pragma once

struct ConsoleHalted {};
