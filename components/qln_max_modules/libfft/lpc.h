// Linear prediction of a double signal: biased autocorrelation, directly or through a real
// FFT of the zero-padded signal, followed by the Levinson recursion.
#pragma once

#include "libfft/fft_plan_cache.h"
#include "lorvek/lorvek_dense_vector.h"
#include "lorvek/lorvek_levinson.h"

namespace lorvek {
namespace sig_proc {

// Fills a with the order + 1 predictor coefficients (a[0] = 1) of x and returns the final
// prediction error. r is work storage: it ends holding the autocorrelation r[0..order],
// r[k] = (1/L) sum_i x[i] x[i+k], and keeps the capacity of the transform buffer, so a
// steady frame size allocates nothing after the first call. plans is null for the global
// plan lists, or a plan cache. A negative order counts as 0.
double lpc(const LorvekVector<double>& x, int order, LorvekVector<double>& a, LorvekVector<double>& r,
           QLN_NAMESPACE::fft_list_s* plans = nullptr);

// The transform size lpc uses for a signal of length L: the smallest power of two
// >= 2 max(order + 1, L - 1); the autocorrelation is direct when size / max(order, 1) > 19.
int lpc_fft_size(int L, int order);

}  // namespace sig_proc
}  // namespace lorvek
