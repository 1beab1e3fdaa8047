// Real transforms of lorvek vectors in place, with the packing rules of realfft and the
// zero completion of short spectra.
#include "libfft/fft_vector_transforms.h"

#include "libfft/fft_transforms.h"
#include "lorvek/lorvek_error.h"

QLN_BEGIN_NAMESPACE
namespace libfft {

namespace {
float* floats(LorvekVector<float>& v) { return v.data(); }
float* floats(LorvekVector<cplx<float>>& v) { return reinterpret_cast<float*>(v.data()); }
int floatCount(LorvekVector<float> const& v) { return v.size(); }
int floatCount(LorvekVector<cplx<float>> const& v) { return 2 * v.size(); }

template <class V>
void forward(V& v, int n, fft_list_s* list) {
  if (n < 1 || floatCount(v) < n || !realfft(floats(v), floats(v), n, 1, list))
    lorvek::LorvekError("realfft_vec:: Error in realfft");
}

template <class V>
void inverse(V& v, int n, fft_list_s* list) {
  if (n < 1 || !realfft(floats(v), floats(v), n, -1, list)) lorvek::LorvekError("realifft_vec:: Error in realfft");
}
}  // namespace

void realfft_vec(LorvekVector<float>& v, int n, fft_list_s* list) { forward(v, n, list); }
void realfft_vec(LorvekVector<cplx<float>>& v, int n, fft_list_s* list) { forward(v, n, list); }

void realifft_vec(LorvekVector<cplx<float>>& v, int n, fft_list_s* list) {
  // An odd n = 2m + 1 ends on Re X_m, the real part of complex value m.
  int const values = (n + 1) / 2;
  if (v.size() < values) v.resize(values, cplx<float>(0.0f, 0.0f));
  inverse(v, n, list);
}

void realifft_vec(LorvekVector<float>& v, int n, fft_list_s* list) {
  if (v.size() < n) v.resize(n, 0.0f);
  inverse(v, n, list);
}

}  // namespace libfft
QLN_END_NAMESPACE
