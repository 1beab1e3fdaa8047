// The number of logical processors that the operating system reports.

#include "qln/foundations/logical_cpus.h"

#include <thread>

QLN_BEGIN_NAMESPACE

int get_number_of_logical_cpus() {
  unsigned const n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

QLN_END_NAMESPACE
