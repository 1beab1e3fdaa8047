// The per-input window ladders of an engine instance, built once on first connection, and
// the look-up of the rung nearest to a window size.
#include <cmath>
#include <vector>

#include "lorvek/lorvek_basic_ops.h"
#include "qln/core/Globals.h"
#include "qln/foundations/QLNError.h"

QLN_BEGIN_NAMESPACE

namespace {
// Nearest integer, ties to even, whatever the caller's rounding mode: the remainder of a
// division by 1 is taken against the nearest quotient, the even one on a tie.
long roundHalfEven(double x) { return static_cast<long>(x - std::remainder(x, 1.0)); }

// Window sizes in samples beyond this are not windows but a mistake in the seconds given.
constexpr double kLargestWindow = double(1 << 30);
}  // namespace

void Globals::initWindows(int input, double sampleRate) {
  if (input < 0 || input > 1) throw InternalError("Globals::initWindows", "engine input must be 0 or 1\n", -1);
  if (mWindowsReady[input].load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(mWindowMutex[input]);
  if (mWindowsReady[input].load(std::memory_order_acquire)) return;

  BPTypeE const kind = input == 0 ? BPT_WINSIZE0 : BPT_WINSIZE1;
  double const maxSeconds = mBreakPoints.readBPmaxval(kind) * sampleRate;
  double const minSeconds = sampleRate * mBreakPoints.readBPminval(kind);
  if (!(maxSeconds < kLargestWindow) || !(minSeconds < kLargestWindow))
    throw ParameterError("Globals::initWindows", "window size of more than 2^30 samples requested", -1);
  long const maxSize = roundHalfEven(maxSeconds);
  long minSize = roundHalfEven(minSeconds);
  if ((maxSize - minSize) % 2 != 0) ++minSize;
  if (maxSize < 2 || minSize < 2)
    throw ParameterError("Globals::initWindows", "window size of less then a sample requested", -1);

  int const steps = mWindowSizeSteps[input] > 0 ? mWindowSizeSteps[input] : 1;
  float const logStep = (std::log(float(maxSize)) - std::log(float(minSize))) / float(steps);
  int const count = maxSize > minSize ? steps + 1 : 1;

  // Built aside first, so a refused window name leaves the input as it was.
  char const* const name = mAnalyse[input].mWindowName.c_str();
  std::vector<SWindow> windows(count);
  std::vector<int> sizes;
  sizes.reserve(count);
  double const logMin = std::log(double(minSize));
  for (int n = 0; n < count; ++n) {
    long size = std::min(roundHalfEven(std::exp(logMin + double(float(n) * logStep))), maxSize);
    if ((maxSize - size) % 2 != 0) ++size;
    sizes.push_back(static_cast<int>(size));
    windows[n].init(name, static_cast<int>(size), 0.0f);
  }

  mWindowSizeLogStep[input] = logStep;
  mMinWindowSize[input] = static_cast<int32_t>(minSize);
  mMaxWindowSize[input] = static_cast<int32_t>(maxSize);
  mWindows[input] = std::move(windows);
  mWindowSizes[input].clear();
  for (int size : sizes) mWindowSizes[input].push_back(size);
  mPeakShapes[input].clear();
  mPeakShapes[input].resize(count);
  mWindowsReady[input].store(true, std::memory_order_release);
}

int Globals::getWindowIndex(int input, int size) const {
  int index = 0;
  lorvek::min_elem(lorvek::Expression::abs(mWindowSizes[input] - size), index);
  return index;
}

SWindow const& Globals::nearestWindow(int input, int size) const {
  return mWindows[input][static_cast<std::size_t>(getWindowIndex(input, size))];
}

QLN_END_NAMESPACE
