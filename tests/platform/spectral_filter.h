// A zero-phase filter for test signals: a real gain per frequency applied by one FFT of the
// whole signal, for band-limiting test sounds and reading one band of a rendered one.
#pragma once

#include <fftw3.h>

#include <algorithm>
#include <vector>

namespace qlntest {

// Filters x in place by gain(hz), by one FFT of x zero-padded by a tenth of a second: a gain
// with smooth edges keeps its impulse response within a few milliseconds, inside the padding.
template <class Gain> void filter_by_gain(std::vector<double> &x, Gain &&gain, double samplerate)
{
    size_t n = 1;
    while (n < x.size() + size_t(samplerate / 10))
        n *= 2;
    std::vector<double> a(n, 0.0);
    std::copy(x.begin(), x.end(), a.begin());
    std::vector<fftw_complex> A(n / 2 + 1);
    fftw_plan fwd = fftw_plan_dft_r2c_1d(int(n), a.data(), A.data(), FFTW_ESTIMATE);
    fftw_execute(fwd);
    for (size_t k = 0; k < A.size(); ++k) {
        const double g = gain(double(k) * samplerate / double(n)) / double(n);
        A[k][0] *= g;
        A[k][1] *= g;
    }
    fftw_plan back = fftw_plan_dft_c2r_1d(int(n), A.data(), a.data(), FFTW_ESTIMATE);
    fftw_execute(back);
    std::copy(a.begin(), a.begin() + long(x.size()), x.begin());
    fftw_destroy_plan(fwd);
    fftw_destroy_plan(back);
}

} // namespace qlntest
