// Test support for the FFT analysis: an engine instance with hand-made windows, time frames
// cut by hand with headers of changing lengths, and the direct DFT in double precision the transforms are checked against.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <initializer_list>
#include <string>
#include <vector>

#include "../../../test_support/ShippedCatalogue.h"
#include "qln/core/Globals.h"
#include "qln/core/QLNLibrary.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/frames/DataFrame.h"

namespace qln_test {

constexpr double kPi = 3.14159265358979323846;

// Windows of the given lengths for `track`, built as the engine builds them, marked ready.
inline void installWindows(QLN_NAMESPACE::Globals& g, int track, std::initializer_list<int> lengths,
                           char const* name = "hanning") {
  g.mWindows[track].clear();
  g.mWindowSizes[track].resize(static_cast<int>(lengths.size()));
  int i = 0;
  for (int L : lengths) {
    QLN_NAMESPACE::SWindow w;
    w.init(name, L, 0.0f);
    g.mWindows[track].push_back(w);
    g.mWindowSizes[track][i++] = L;
  }
  g.mMinWindowSize[track] = *lengths.begin();
  g.mMaxWindowSize[track] = *(lengths.end() - 1);
  g.mPeakShapes[track].clear();
  g.mPeakShapes[track].resize(lengths.size());
  g.mWindowsReady[track].store(true);
}

// A time frame of the input channel: L samples of x from `start`, with its header.
inline void cutFrame(QLN_NAMESPACE::DataFrame& f, std::vector<double> const& x, int start, int L, double rate,
                     double step) {
  f.mBD.resize(L);
  for (int n = 0; n < L; ++n) f.mBD[n] = static_cast<float>(x[start + n]);
  f.fhead.mSampleRate = rate;
  f.fhead.mWindowSize = L;
  f.fhead.mWinLength = L;
  f.fhead.mInFrameStep = step;
  f.fhead.mFrameStep = step;
  f.fhead.mEndOfInput = false;
  f.mIsZero = false;
}

constexpr int kPoints = 5;  // segment points an input frame header may carry

// Room for kPoints segment points, as the sound input channel makes before it connects.
inline void reservePoints(QLN_NAMESPACE::FrameHeader& h) {
  for (auto* v : {&h.origTimes, &h.mDilation, &h.mTransposition}) v->reserve(kPoints);
}

// The header of frame i: segment points and real-time slots of lengths that change from
// frame to frame, up to kPoints and 3 slots.
inline void fillHeader(QLN_NAMESPACE::FrameHeader& h, int i) {
  int const points = 1 + i % kPoints;
  h.origTimes.resize(points);
  h.mTransposition.resize(points);
  h.mDilation.resize(std::max(points - 1, 1));
  for (int k = 0; k < points; ++k) {
    h.origTimes[k] = 0.01 * (i + k);
    h.mTransposition[k] = 1.0 + 0.1 * k;
  }
  h.mDilation.fill(1.5);
  h.mRtParamIndex.resize(i % 4);
  h.mRtParamIndex.fill(0.25 * i);
}

inline std::vector<double> sine(double freq, double rate, int n, double amp = 1.0, double phase = 0.3) {
  std::vector<double> x(n);
  for (int i = 0; i < n; ++i) x[i] = amp * std::sin(2 * kPi * freq * i / rate + phase);
  return x;
}

// X[k] = sum_n w[n] x[n] e^{-2 pi i k n / N}, k = 0 .. N/2, in double precision.
inline std::vector<std::complex<double>> directDft(std::vector<double> const& wx, int N) {
  std::vector<std::complex<double>> X(N / 2 + 1);
  for (int k = 0; k <= N / 2; ++k) {
    std::complex<double> s = 0;
    for (size_t n = 0; n < wx.size(); ++n) s += wx[n] * std::polar(1.0, -2 * kPi * k * double(n) / N);
    X[k] = s;
  }
  return X;
}

inline std::vector<double> windowed(QLN_NAMESPACE::SWindow const& w, QLN_NAMESPACE::DataFrame const& f) {
  std::vector<double> wx(f.mBD.size());
  for (int n = 0; n < f.mBD.size(); ++n) wx[n] = double(w.window()[n]) * f.mBD[n];
  return wx;
}

inline double wrap(double p) { return std::remainder(p, 2 * kPi); }

// The text of a fatal stop, or "" when `f` returns.
template <class F>
std::string fatalText(F&& f) {
  try {
    f();
  } catch (QLN_NAMESPACE::KernelExitError const& e) {
    return e.what();
  } catch (std::exception const& e) {
    return std::string("other: ") + e.what();
  }
  return "";
}

inline void loadCatalogue() {
  QLN_NAMESPACE::initLibrary(false);
  loadShippedCatalogue();
}

}  // namespace qln_test
