// Histogram counting over ascending bin edges: each value is added to the count of the bin
// whose edges enclose it, the last edge being a bin of its own.
#pragma once

#include "lorvek/lorvek_error.h"

namespace lorvek {
namespace base_algo {

// Adds to `counts` (as many elements as `edges`): v == edges[last] counts in the last bin,
// edges[0] <= v < edges[last] in the bin j with edges[j] <= v < edges[j+1]; other values,
// NaN among them, are not counted.
template <class V, class E, class C>
C& histc(const V& values, const E& edges, C& counts) {
  const int n = edges.size();
  if (counts.size() != n) LorvekError("histc:: edge and output array must have the same number of elements!");
  if (n == 0) return counts;
  const auto first = edges[0], last = edges[n - 1];
  for (int i = 0; i < values.size(); ++i) {
    const auto v = values[i];
    if (v == last) {
      ++counts[n - 1];
      continue;
    }
    if (!(v >= first && v < last)) continue;
    int lo = 0, hi = n - 1;  // edges[lo] <= v < edges[hi]
    while (hi - lo > 1) {
      const int mid = lo + (hi - lo) / 2;
      if (edges[mid] <= v) lo = mid;
      else hi = mid;
    }
    ++counts[lo];
  }
  return counts;
}

}  // namespace base_algo
}  // namespace lorvek
