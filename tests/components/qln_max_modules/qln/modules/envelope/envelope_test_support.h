// Test support for the envelope processor: files with given contents, frame headers carrying
// real-time slots and vectors, and the text of an engine error.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "../../foundations/breakpoint_test_support.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/frames/FrameHeader.h"

namespace qln_test {

// Real-time slot values and real-time vectors carried by a frame header.
inline void setSlots(QLN_NAMESPACE::FrameHeader& h, std::initializer_list<double> slots,
                     std::initializer_list<std::initializer_list<float>> vectors) {
  h.mRtParamIndex.resize(static_cast<int>(slots.size()));
  int i = 0;
  for (double s : slots) h.mRtParamIndex[i++] = s;
  i = 0;
  for (auto const& v : vectors) {
    h.mRtParamVectors.init(i, static_cast<int>(v.size()));
    int j = 0;
    for (float x : v) h.mRtParamVectors[i][j++] = x;
    ++i;
  }
}

// The message of the engine error `f` throws, "" when it throws none.
template <class F>
std::string errorText(F const& f) {
  try {
    f();
  } catch (QLN_NAMESPACE::QLNError const& e) {
    return e.what();
  }
  return "";
}

// The natural-log amplitude envelope of a vowel, bins 0 .. N/2 at rate sr: an all-pole
// filter with formants at 700, 1220 and 2600 Hz (bandwidths 80, 90, 120 Hz).
inline LorvekVectorDC<float> vowelEnvelope(int N, double sr) {
  struct Formant {
    double f, bw;
  };
  Formant const formants[] = {{700, 80}, {1220, 90}, {2600, 120}};
  LorvekVectorDC<float> env(N / 2 + 1);
  for (int k = 0; k <= N / 2; ++k) {
    std::complex<double> const z = std::polar(1.0, 2.0 * M_PI * k / N);
    std::complex<double> h = 1.0;
    for (Formant const& fm : formants) {
      std::complex<double> const p = std::polar(std::exp(-M_PI * fm.bw / sr), 2.0 * M_PI * fm.f / sr);
      h /= (1.0 - p / z) * (1.0 - std::conj(p) / z);
    }
    env[k] = static_cast<float>(std::log(std::abs(h)));
  }
  return env;
}

}  // namespace qln_test
