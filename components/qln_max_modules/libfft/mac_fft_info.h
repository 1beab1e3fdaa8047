// Plans for power-of-two sizes over the platform's vDSP FFT: one set-up per size and precision,
// split-complex buffers per caller, and the library's interleaved layouts and scaling around it.
#pragma once

#include <cstdlib>
#include <cstring>
#include <new>

#include "libfft/fft_plan_base.h"
#include "vdsp_fft.h"

namespace libfft_implementation {

template <class T>
struct VdspApi;

template <>
struct VdspApi<float> {
  using Setup = FFTSetup;
  using Split = DSPSplitComplex;
  using Pair = DSPComplex;
  static Setup create(vDSP_Length m) { return vDSP_create_fftsetup(m, kFFTRadix2); }
  static void destroy(Setup s) { vDSP_destroy_fftsetup(s); }
  static void ctoz(float const* c, Split const& z, vDSP_Length n) {
    vDSP_ctoz(reinterpret_cast<Pair const*>(c), 2, &z, 1, n);
  }
  static void ztoc(Split const& z, float* c, vDSP_Length n) { vDSP_ztoc(&z, 1, reinterpret_cast<Pair*>(c), 2, n); }
  static void zip(Setup s, Split const& z, vDSP_Length m, int dir) { vDSP_fft_zip(s, &z, 1, m, dir); }
  static void zrip(Setup s, Split const& z, vDSP_Length m, int dir) { vDSP_fft_zrip(s, &z, 1, m, dir); }
  static void smul(float* v, float s, vDSP_Length n) { vDSP_vsmul(v, 1, &s, v, 1, n); }
};

template <>
struct VdspApi<double> {
  using Setup = FFTSetupD;
  using Split = DSPDoubleSplitComplex;
  using Pair = DSPDoubleComplex;
  static Setup create(vDSP_Length m) { return vDSP_create_fftsetupD(m, kFFTRadix2); }
  static void destroy(Setup s) { vDSP_destroy_fftsetupD(s); }
  static void ctoz(double const* c, Split const& z, vDSP_Length n) {
    vDSP_ctozD(reinterpret_cast<Pair const*>(c), 2, &z, 1, n);
  }
  static void ztoc(Split const& z, double* c, vDSP_Length n) { vDSP_ztocD(&z, 1, reinterpret_cast<Pair*>(c), 2, n); }
  static void zip(Setup s, Split const& z, vDSP_Length m, int dir) { vDSP_fft_zipD(s, &z, 1, m, dir); }
  static void zrip(Setup s, Split const& z, vDSP_Length m, int dir) { vDSP_fft_zripD(s, &z, 1, m, dir); }
  static void smul(double* v, double s, vDSP_Length n) { vDSP_vsmulD(v, 1, &s, v, 1, n); }
};

// One caller's share of a vDSP plan: the split pair (re, im) of n values each.
template <class Plan, class T>
struct VdspWork {
  VdspWork(Plan* owner, int n)
      : mOwner(owner),
        re(static_cast<T*>(std::malloc(sizeof(T) * static_cast<size_t>(n)))),
        im(static_cast<T*>(std::malloc(sizeof(T) * static_cast<size_t>(n)))) {
    if (!re || !im) {
      release();
      throw std::bad_alloc();
    }
  }
  ~VdspWork() { release(); }
  VdspWork(VdspWork const&) = delete;
  VdspWork& operator=(VdspWork const&) = delete;

  void release() {
    std::free(re);
    std::free(im);
    re = im = nullptr;
  }

  Plan* const mOwner;
  bool mInUse = false;
  T* re;
  T* im;
};

// One size n = 2^log2n of precision T. The set-up is only read after construction, so callers
// share it; each caller's record holds the split pair the platform transforms in place.
template <class T, class Base>
class MacFFTInfo : public WorkRecords<MacFFTInfo<T, Base>, VdspWork<MacFFTInfo<T, Base>, T>, Base> {
  using Api = VdspApi<T>;
  using Records = WorkRecords<MacFFTInfo, VdspWork<MacFFTInfo, T>, Base>;

 public:
  using Info = VdspWork<MacFFTInfo, T>;

  // Throws when the set-up (made for at least 4 points) or the first record cannot be made.
  explicit MacFFTInfo(int n) : Records(n) {
    for (int h = n / 2; h != 0; h /= 2) ++log2n;
    setup = Api::create(log2n < 2 ? 2 : log2n);
    if (!setup) throw std::bad_alloc();
    try {
      this->infos.push_back(makeInfo());
    } catch (...) {
      Api::destroy(setup);
      throw;
    }
  }
  ~MacFFTInfo() {
    this->infos.clear();
    Api::destroy(setup);
  }
  MacFFTInfo(MacFFTInfo const&) = delete;
  MacFFTInfo& operator=(MacFFTInfo const&) = delete;

  std::unique_ptr<Info> makeInfo() { return std::make_unique<Info>(this, this->mSize); }

  // n interleaved pairs; the inverse scales by 1/n. The array read is left unchanged.
  bool complexdft(T* a, T* b, int dir, Info* w) const {
    vDSP_Length const n = static_cast<vDSP_Length>(this->mSize);
    typename Api::Split const z{w->re, w->im};
    if (dir == 1) {
      Api::ctoz(a, z, n);
      Api::zip(setup, z, log2n, 1);
      Api::ztoc(z, b, n);
      return true;
    }
    if (dir == -1) {
      Api::ctoz(b, z, n);
      Api::zip(setup, z, log2n, -1);
      T const s = static_cast<T>(1.0 / static_cast<double>(n));
      Api::smul(w->re, s, n);
      Api::smul(w->im, s, n);
      Api::ztoc(z, a, n);
      return true;
    }
    return false;
  }

  // The platform's real transform doubles the spectrum, hence the 0.5 forward and 0.5/h back.
  // Size 1 is the value itself both ways.
  bool realdft(T* a, T* b, int dir, Info* w) const {
    if (dir != 1 && dir != -1) return false;
    vDSP_Length const h = static_cast<vDSP_Length>(this->mSize / 2);
    if (h == 0) {
      if (dir == 1)
        b[0] = a[0];
      else
        a[0] = b[0];
      return true;
    }
    typename Api::Split const z{w->re, w->im};
    if (dir == 1) {
      Api::ctoz(a, z, h);
      Api::zrip(setup, z, log2n, 1);
      Api::smul(w->re, T(0.5), h);
      Api::smul(w->im, T(0.5), h);
      Api::ztoc(z, b, h);
    } else {
      Api::ctoz(b, z, h);
      Api::zrip(setup, z, log2n, -1);
      T const s = static_cast<T>(0.5 / static_cast<double>(h));
      Api::smul(w->re, s, h);
      Api::smul(w->im, s, h);
      Api::ztoc(z, a, h);
    }
    return true;
  }

  typename Api::Setup setup = nullptr;
  vDSP_Length log2n = 0;
};

}  // namespace libfft_implementation
