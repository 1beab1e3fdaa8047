// Band edges of the critical-band partition and their bins.
#include "qln/modules/envelope/BarkBands.h"

#include <cmath>

QLN_BEGIN_NAMESPACE

namespace {
// Hz. One band runs from 7700 to 12000 Hz; the upper edges only matter for wide-band rates.
constexpr double kBandEdges[] = {100,  200,  300,  400,  510,  630,  770,  920,   1080,  1270,  1480,  1720, 2000,
                                 2320, 2700, 3150, 3700, 4400, 5300, 6400, 7700, 12000, 15000, 20500, 27000};
}  // namespace

template <class T>
void BarkBands<T>::init(int maxBins, T binHz) {
  double const df = static_cast<double>(binHz);
  auto bin = [df](double e) { return static_cast<int>(std::nearbyint(e / df)); };
  int prev = bin(kBandEdges[0]);
  mBands.reserve(mBands.size() + sizeof(kBandEdges) / sizeof(kBandEdges[0]));
  mBands.emplace_back(0, prev - 1, false);
  for (size_t i = 1; i < sizeof(kBandEdges) / sizeof(kBandEdges[0]); ++i) {
    int const k = bin(kBandEdges[i]);
    if (k >= maxBins) continue;
    mBands.emplace_back(prev, k - 1, false);
    prev = k;
  }
}

template class BarkBands<float>;

QLN_END_NAMESPACE
