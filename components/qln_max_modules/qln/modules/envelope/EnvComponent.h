// Envelope components: one spectral envelope (amplitude or phase) with the mask of the
// source/filter parts it contains, as analysis frames and the envelope processor hold them.
#pragma once

#include "lorvek/lorvek_dense_vector.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

template <class T>
class EnvComponent_Base {
 public:
  explicit EnvComponent_Base(lorvek::aligned_allocator<T> const& = lorvek::aligned_allocator<T>()) {}
  EnvComponent_Base(EnvComponent_Base const&) = default;
  // Whole-object assignment: the data are copied element by element into own storage.
  EnvComponent_Base& operator=(EnvComponent_Base const& o) {
    if (this == &o) return *this;
    mData.resize(o.mData.size());
    for (int i = 0; i < o.mData.size(); ++i) mData[i] = o.mData[i];
    mData.set_column(o.mData.is_column());
    mData.set_text(o.mData.is_text());
    mCont = o.mCont;
    return *this;
  }

  LorvekVectorDC<T> mData;  // one value per bin 0 .. N/2 when filled
  int mCont = 0;            // bit mask of the envelope parts the data contain; 15 complete
};

template <class T, bool IS_PHASE>
class EnvComponent;

// Amplitudes, linear or natural-log.
template <class T>
class EnvComponent<T, false> : public EnvComponent_Base<T> {
 public:
  explicit EnvComponent(lorvek::aligned_allocator<T> const& alloc = lorvek::aligned_allocator<T>())
      : EnvComponent_Base<T>(alloc) {}

  bool mLogRep = false;
  float enerNormFact = 0.0f;
};

// Phases.
template <class T>
class EnvComponent<T, true> : public EnvComponent_Base<T> {
 public:
  explicit EnvComponent(lorvek::aligned_allocator<T> const& alloc = lorvek::aligned_allocator<T>())
      : EnvComponent_Base<T>(alloc) {}
};

QLN_END_NAMESPACE
