// How well a periodic output keeps the wave form of one period: the measure the shape
// invariance tests compare the plain and the shape-invariant synthesis with.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace qln_test {

// The mean over the whole periods of y[from, to) of the best normalised correlation of one
// output period with `ref` (one period of the input) at any shift: 1 for the same wave form.
template <class Samples>
double waveFormMatch(Samples const& y, long from, long to, std::vector<double> const& ref) {
  long const P = static_cast<long>(ref.size());
  double rr = 0.0;
  for (double v : ref) rr += v * v;
  double sum = 0.0;
  int count = 0;
  for (long s0 = from; s0 + 2 * P <= to; s0 += P, ++count) {
    double best = -1.0;
    for (long lag = 0; lag < P; ++lag) {
      double c = 0.0, yy = 0.0;
      for (long i = 0; i < P; ++i) {
        double const v = y[s0 + lag + i];
        c += v * ref[i];
        yy += v * v;
      }
      if (yy > 0.0) best = std::max(best, c / std::sqrt(rr * yy));
    }
    sum += best;
  }
  return count ? sum / count : 0.0;
}

}  // namespace qln_test
