// Linear prediction: the autocorrelation by direct sums for short lags relative to the
// transform, by the Wiener-Khinchin route (inverse FFT of |X|^2) otherwise.
#include "libfft/lpc.h"

#include "libfft/fft_transforms.h"
#include "lorvek/lorvek_error.h"

#include <algorithm>

namespace lorvek {
namespace sig_proc {

int lpc_fft_size(int L, int order) {
  const int need = 2 * std::max(order + 1, L - 1);
  int M = 1;
  while (M < need) M *= 2;
  return M;
}

double lpc(const LorvekVector<double>& x, int order, LorvekVector<double>& a, LorvekVector<double>& r,
           QLN_NAMESPACE::fft_list_s* plans) {
  if (order < 0) order = 0;
  const int L = x.size();
  const int M = lpc_fft_size(L, order);
  if (M / std::max(order, 1) > 19) {
    r.resize(order + 1);
    for (int k = 0; k <= order; ++k) {
      double s = 0.0;
      for (int i = 0; i + k < L; ++i) s += x[i] * x[i + k];
      r[k] = s;
    }
  } else {
    // Zero padding to M >= 2(L - 1) keeps the circular correlation free of wrap-around for
    // every lag up to L - 1; lags from L on are 0 and come out as such.
    r.resize(M);
    for (int i = 0; i < L; ++i) r[i] = x[i];
    for (int i = L; i < M; ++i) r[i] = 0.0;
    double* b = r.data();
    if (!QLN_NAMESPACE::libfft::realfft(b, b, M, 1, plans)) LorvekError("realfft_vec:: Error in realfft");
    b[0] *= b[0];
    b[1] *= b[1];
    for (int i = 2; i < M; i += 2) {
      b[i] = b[i] * b[i] + b[i + 1] * b[i + 1];
      b[i + 1] = 0.0;
    }
    if (!QLN_NAMESPACE::libfft::realfft(b, b, M, -1, plans)) LorvekError("realifft_vec:: Error in realfft");
    r.resize(order + 1);
  }
  const double scale = L > 0 ? 1.0 / L : 0.0;
  for (int k = 0; k <= order; ++k) r[k] *= scale;
  if (a.size() != order + 1) a.resize(order + 1);
  return levinson(r, a);
}

}  // namespace sig_proc
}  // namespace lorvek
