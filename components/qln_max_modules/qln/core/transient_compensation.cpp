// The overlap compensation table: at overlap i the window is sampled every L/i samples from
// its peak, and the factor (2S + P)/(P + S) compares the summed powers with the peak's.
#include "qln/core/transient_compensation.h"

#include "libfft/SWindow.h"
#include "lorvek/lorvek_basic_ops.h"
#include "qln/core/Globals.h"

QLN_BEGIN_NAMESPACE

void buildTransientCompensation(Globals& g, SWindow const& window) {
  std::lock_guard<std::mutex> lock(g.mTransCompMutex);
  if (!g.mTransCompA.empty()) return;
  auto const& w = window.window();
  int p = 0;
  float const peak = lorvek::max_elem(w, p);
  int const L = w.size();
  double const P = double(peak) * peak;
  LorvekVector<float> overlaps, factors;
  overlaps.reserve(24);
  factors.reserve(24);
  overlaps.push_back(0.0f);
  factors.push_back(1.0f);
  for (int i = 1; i < 24; ++i) {
    int const q = L / i;
    double S = 0;
    for (int k = 1; q > 0 && p + k * q <= L - 1; ++k) S += double(w[p + k * q]) * w[p + k * q];
    overlaps.push_back(static_cast<float>(i));
    factors.push_back(static_cast<float>((2 * S + P) / (P + S)));
  }
  g.mTransCompB = factors;
  g.mTransCompA = overlaps;
}

QLN_END_NAMESPACE
