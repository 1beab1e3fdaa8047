// Test support: an analysed frame of a harmonic pulse train built by hand, as the analysis
// would deliver it: the windowed frame's spectrum (libfft) referred to the window centre,
// amplitudes and phases per bin, each partial's frequency on the bins of its peak, the
// spectral maxima with their bin bounds, and the sinusoidal spectrum in the extended header.
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "libfft/SWindow.h"
#include "libfft/fft_transforms.h"
#include "libfft/polar_conversion.h"
#include "qln/modules/frames/DataFrameAna.h"

namespace harmonic {

struct Train {
  double sampleRate = 44100.0;
  int fftSize = 2048;
  int winLen = 1024;
  // Partial h near bin 5.12 h, off the bin centres; a period of 400 samples, longer than
  // the delay search reaches, so that only one pulse competes.
  double f0 = 110.25;
  int partials = 15;
};

struct Frame {
  std::unique_ptr<QLN_NAMESPACE::DataFrameAna> frame;
  std::vector<float> trueFreq;  // per bin, the frequency written to mFre (Hz)
};

// Partial h has amplitude 1/h and phase 0 at the window centre: a pulse there.
inline Frame analyse(Train const& t) {
  using namespace QLN_NAMESPACE;
  int const N = t.fftSize, L = t.winLen, bins = N / 2 + 1;
  double const binHz = t.sampleRate / N;
  SWindow win;
  win.init("hanning", L, 0.0f);
  std::vector<float> buf(N, 0.0f);
  double const c = (L - 1) / 2.0;
  for (int i = 0; i < L; ++i) {
    double s = 0;
    for (int h = 1; h <= t.partials; ++h) s += std::cos(2.0 * M_PI * h * t.f0 * (i - c) / t.sampleRate) / h;
    buf[i] = static_cast<float>(s) * win.window()[i];
  }
  libfft::realfft(buf.data(), buf.data(), N, 1, nullptr);
  libfft::phdetrendc(buf.data(), buf.data() + N, buf.data(), L, N, 1);

  Frame out;
  out.frame = std::make_unique<DataFrameAna>(N + 2, eLinAmpFreq);
  DataFrameAna& f = *out.frame;
  FrameHeader& hd = f.fhead;
  hd.mSampleRate = t.sampleRate;
  hd.mWindowSize = L;
  hd.mVUF = (t.partials + 0.5) * t.f0;
  hd.mPeakCplxValid = 1;
  hd.mPeakCplx.resize(bins, cplx<float>());
  hd.mPeakCplx[0] = cplx<float>(buf[0], 0.0f);
  hd.mPeakCplx[bins - 1] = cplx<float>(buf[1], 0.0f);
  for (int k = 1; k < bins - 1; ++k) hd.mPeakCplx[k] = cplx<float>(buf[2 * k], buf[2 * k + 1]);
  for (int k = 0; k < bins; ++k) {
    cplx<float> const v = hd.mPeakCplx[k];
    f.mAmp[k] = std::sqrt(v.re * v.re + v.im * v.im);
    f.mPha[k] = std::atan2(v.im, v.re);
  }
  // Maxima on the partials' nearest bins; each owns the bins up to halfway to the next.
  out.trueFreq.assign(bins, 0.0f);
  for (int k = 0; k < bins; ++k) out.trueFreq[k] = static_cast<float>(k * binHz);
  f.mMinPos.push_back(1);
  for (int h = 1; h <= t.partials; ++h) {
    f.mMaxPos.push_back(static_cast<int>(std::lrint(h * t.f0 / binHz)));
    int const hi = static_cast<int>(std::lrint((h + 0.5) * t.f0 / binHz));
    for (int k = f.mMinPos.back(); k < hi && k < bins; ++k) out.trueFreq[k] = static_cast<float>(h * t.f0);
    f.mMinPos.push_back(hi);
  }
  for (int k = 0; k < bins; ++k) f.mFre[k] = out.trueFreq[k];
  return out;
}

}  // namespace harmonic
