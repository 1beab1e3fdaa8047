// The LF model's frequency grid: angular frequencies, their reciprocals and squares,
// shaped like the frequencies given.
#include "qln/modules/analyse/glott/LFGlottModel.h"

QLN_BEGIN_NAMESPACE

namespace {
constexpr double kTwoPi = 6.283185307179586;

// The assignment rule of an expression of n elements: text flag cleared, orientation taken
// unless a single element, resized only when the length differs.
template <class Elem>
void assignGrid(LorvekVector<float>& v, int n, bool column, Elem elem) {
  v.set_text(false);
  if (n != 1) v.set_column(column);
  if (v.size() != n) v.resize(n);
  for (int i = 0; i < n; ++i) v[i] = elem(i);
}

template <class Freq>
void fillGrid(LFGlottModel& m, int n, bool column, Freq freq) {
  assignGrid(m.mW, n, column, [&](int i) { return static_cast<float>(freq(i) * kTwoPi); });
  bool const wcol = m.mW.is_column();
  assignGrid(m.mWInv, n, wcol, [&](int i) { return static_cast<float>(1.0 / static_cast<double>(m.mW[i])); });
  assignGrid(m.mW2, n, wcol, [&](int i) { return m.mW[i] * m.mW[i]; });
}
}  // namespace

void LFGlottModel::setWFreqs(lorvek::lorvek_indices::Range<int> const& f) {
  fillGrid(*this, f.size(), f.col, [&f](int i) { return static_cast<double>(f.first + i); });
}

void LFGlottModel::setWFreqs(LorvekVector<float> const& f) {
  fillGrid(*this, f.size(), f.is_column(), [&f](int i) { return static_cast<double>(f[i]); });
}

QLN_END_NAMESPACE
