// Plans for sizes that are not powers of two over the mixed-radix kernels: per caller one set of
// real and complex tables, since the kernels use the first part of their work arrays as scratch.
#pragma once

#include <algorithm>

#include "libfft/fft_plan_base.h"
#include "libfft/netlib_fft.h"

namespace libfft_implementation {

// One caller's share of a mixed-radix plan; the tables are made by the kernels' initialisers.
template <class Plan, class T>
struct NetLibWork {
  explicit NetLibWork(Plan* owner) : mOwner(owner) {}
  ~NetLibWork() {
    delete[] cplx_ifac;
    delete[] cplx_wsave;
    delete[] real_ifac;
    delete[] real_wsave;
  }
  NetLibWork(NetLibWork const&) = delete;
  NetLibWork& operator=(NetLibWork const&) = delete;

  Plan* const mOwner;
  bool mInUse = false;
  T* real_wsave = nullptr;
  int* real_ifac = nullptr;
  T* cplx_wsave = nullptr;
  int* cplx_ifac = nullptr;
};

// One size n >= 2 (netlib::plannable) of precision T; records are made on first use.
template <class T, class Base>
class NetLibInfo : public WorkRecords<NetLibInfo<T, Base>, NetLibWork<NetLibInfo<T, Base>, T>, Base> {
  using Records = WorkRecords<NetLibInfo, NetLibWork<NetLibInfo, T>, Base>;

 public:
  using Info = NetLibWork<NetLibInfo, T>;

  explicit NetLibInfo(int n) : Records(n) {}
  NetLibInfo(NetLibInfo const&) = delete;
  NetLibInfo& operator=(NetLibInfo const&) = delete;

  // Throws when a table cannot be allocated; what was made is freed with the record.
  std::unique_ptr<Info> makeInfo() {
    auto info = std::make_unique<Info>(this);
    netlib::dffti(this->mSize, info->real_wsave, info->real_ifac);
    netlib::zffti(this->mSize, info->cplx_wsave, info->cplx_ifac);
    return info;
  }

  // The kernels work in place: the array read is copied into the one written first.
  bool realdft(T* a, T* b, int dir, Info* w) const {
    size_t const n = static_cast<size_t>(this->mSize);
    if (dir == 1) {
      if (b != a) std::copy(a, a + n, b);
      netlib::dfftf(this->mSize, b, w->real_wsave, w->real_ifac);
      return true;
    }
    if (dir == -1) {
      if (a != b) std::copy(b, b + n, a);
      netlib::dfftb(this->mSize, a, w->real_wsave, w->real_ifac);
      return true;
    }
    return false;
  }

  bool complexdft(T* a, T* b, int dir, Info* w) const {
    size_t const n = 2 * static_cast<size_t>(this->mSize);
    if (dir == 1) {
      if (b != a) std::copy(a, a + n, b);
      netlib::zfftf(this->mSize, b, w->cplx_wsave, w->cplx_ifac);
      return true;
    }
    if (dir == -1) {
      if (a != b) std::copy(b, b + n, a);
      netlib::zfftb(this->mSize, a, w->cplx_wsave, w->cplx_ifac);
      return true;
    }
    return false;
  }
};

}  // namespace libfft_implementation
