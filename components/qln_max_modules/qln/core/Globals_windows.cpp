// The per-input analysis windows of an engine instance, built once on first connection.
#include <cmath>

#include "qln/core/Globals.h"
#include "lorvek/lorvek_basic_ops.h"
#include "qln/foundations/QLNError.h"

QLN_BEGIN_NAMESPACE

void Globals::initWindows(int canal, double rate) {
  if (canal < 0 || canal > 1) throw InternalError("Globals::initWindows", "engine input must be 0 or 1\n", -1);
  if (windowsBuilt(canal)) return;
  std::lock_guard<std::mutex> lock(mWindowMutex[canal]);
  if (windowsBuilt(canal)) return;
  long const size = std::lrint(mWindowLength[canal] * rate);
  if (size < 2) throw ParameterError("Globals::initWindows", "window size of less then a sample requested", -1);
  char const* const name = mAnalyse[canal].mWindowName.c_str();
  mAnaWindow[canal].init(name, static_cast<int>(size), 0.0f);
  mSynWindow[canal].init(name, static_cast<int>(size), 0.0f);
  mWindowSizes[canal].resize(1);
  mWindowSizes[canal][0] = static_cast<int>(size);
  mWindows[canal].assign(1, mAnaWindow[canal]);
  mWindowsBuilt[canal].store(1, std::memory_order_release);
}

int Globals::getWindowIndex(int canal, int size) const {
  int index = 0;
  lorvek::min_elem(lorvek::Expression::abs(mWindowSizes[canal] - size), index);
  return index;
}

QLN_END_NAMESPACE
