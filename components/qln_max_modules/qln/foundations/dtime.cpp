// The engine's process clock.

#include "qln/foundations/dtime.h"

#include <ctime>

// Cuts processor time from std::clock to whole milliseconds, so 1.2349 s becomes 1.234.
QLN_BEGIN_NAMESPACE

double dtime() {
  long const ms = static_cast<long>(static_cast<double>(std::clock()) * 1000.0 / CLOCKS_PER_SEC);
  return static_cast<double>(ms) / 1000.0;
}

QLN_END_NAMESPACE
