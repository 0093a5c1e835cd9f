// The formatter's halt after its fatal message. Kept in a file of its own so
// that host tests can link a console_halt that returns control to them.
#include "console.h"

extern "C" void console_halt() {
  for (;;) {
  }
}
