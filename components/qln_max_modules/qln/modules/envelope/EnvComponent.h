// Envelope components: one spectral envelope (amplitude or phase) with the mask of the
// source/filter parts it contains, combined by adding and removing parts.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "lorvek/lorvek_dense_vector.h"
#include "qln/foundations/QLNError.h"
#include "qln/foundations/qln_namespace.h"
#include "qln/modules/envelope/envelope_kernels.h"

QLN_BEGIN_NAMESPACE

// Content mask bits. The two filter bits are always set and removed together.
enum EnvContentE {
  eEnvGlottalSource = 1,
  eEnvFilterA = 2,
  eEnvRadiation = 4,
  eEnvFilterB = 8,
  eEnvFilter = eEnvFilterA | eEnvFilterB,
  eEnvSourceModel = eEnvGlottalSource | eEnvRadiation,
  eEnvComplete = 15,
};

namespace env_detail {
template <class V, class = void>
struct has_column : std::false_type {};
template <class V>
struct has_column<V, std::void_t<decltype(std::declval<V const&>().is_column())>> : std::true_type {};

template <class V, class T, class = void>
struct has_eval_into : std::false_type {};
template <class V, class T>
struct has_eval_into<V, T, std::void_t<decltype(std::declval<V const&>().evalInto(std::declval<T*>()))>>
    : std::true_type {};

// Copies `src` (any vector or expression with size() and []) into `dst`'s own storage.
template <class T, class V>
void assignValues(LorvekVectorDC<T>& dst, V const& src) {
  int const n = src.size();
  if (dst.size() != n) dst.resize(n);
  if constexpr (has_eval_into<V, T>::value) {
    if (n > 0) src.evalInto(dst.data());
  } else {
    for (int i = 0; i < n; ++i) dst[i] = static_cast<T>(src[i]);
  }
  if constexpr (has_column<V>::value) dst.set_column(src.is_column());
  dst.set_text(false);
}
}  // namespace env_detail

template <class T>
class EnvComponent_Base {
 public:
  explicit EnvComponent_Base(lorvek::aligned_allocator<T> const& = lorvek::aligned_allocator<T>()) {}
  EnvComponent_Base(EnvComponent_Base const&) = default;
  // Whole-object assignment: the data are copied element by element into own storage.
  EnvComponent_Base& operator=(EnvComponent_Base const& o) {
    if (this == &o) return *this;
    int const n = o.mData.size();
    mData.resize(n);
    if (n > 0) std::copy_n(o.mData.data(), n, mData.data());
    mData.set_column(o.mData.is_column());
    mData.set_text(o.mData.is_text());
    mCont = o.mCont;
    return *this;
  }

  // Values and mask replaced; representation fields untouched.
  template <class V>
  void assignComponent(V const& values, int cont) {
    env_detail::assignValues(mData, values);
    mCont = cont;
  }

  LorvekVectorDC<T> mData;  // one value per bin 0 .. N/2 when filled
  int mCont = 0;            // bit mask of the envelope parts the data contain; 15 complete

 protected:
  // Adds (log or phase: sum, linear: product) the converted values `conv(i)` with mask
  // `cont`; the mask is checked before anything changes.
  template <class V, class Conv>
  void addConverted(V const& values, int cont, bool multiply, char const* where, Conv conv) {
    if (cont & mCont) throw QLNError(where, " cannot add component that exists already \n", eQLNError, -1);
    if (mCont == 0) {
      int const n = values.size();
      if (mData.size() != n) mData.resize(n);
      for (int i = 0; i < n; ++i) mData[i] = static_cast<T>(conv(i));
      if constexpr (env_detail::has_column<V>::value) mData.set_column(values.is_column());
      mData.set_text(false);
    } else if (multiply) {
      for (int i = 0; i < mData.size(); ++i) mData[i] = static_cast<T>(mData[i] * conv(i));
    } else {
      for (int i = 0; i < mData.size(); ++i) mData[i] = static_cast<T>(mData[i] + conv(i));
    }
    mCont += cont;
  }
  template <class Conv>
  void remConverted(int cont, bool divide, char const* where, Conv conv) {
    if ((cont & mCont) != cont) throw QLNError(where, " cannot remove component that is not present\n", eQLNError, -1);
    if (divide) {
      for (int i = 0; i < mData.size(); ++i) mData[i] = static_cast<T>(mData[i] / conv(i));
    } else {
      for (int i = 0; i < mData.size(); ++i) mData[i] = static_cast<T>(mData[i] - conv(i));
    }
    mCont -= cont;
  }
};

template <class T, bool IS_PHASE>
class EnvComponent;

// Amplitudes, linear or natural-log.
template <class T>
class EnvComponent<T, false> : public EnvComponent_Base<T> {
  using Base = EnvComponent_Base<T>;

 public:
  explicit EnvComponent(lorvek::aligned_allocator<T> const& alloc = lorvek::aligned_allocator<T>())
      : EnvComponent_Base<T>(alloc) {}

  using Base::assignComponent;

  // Another amplitude component, converted to this representation in the same pass.
  void addComponent(EnvComponent const& o) {
    auto const& v = o.mData;
    if (o.mIsLog == mIsLog)
      this->addConverted(v, o.mCont, !mIsLog, kAddWhere, [&v](int i) { return v[i]; });
    else if (mIsLog)
      this->addConverted(v, o.mCont, false, kAddWhere, [&v](int i) { return std::log(v[i]); });
    else
      this->addConverted(v, o.mCont, true, kAddWhere, [&v](int i) { return std::exp(v[i]); });
  }
  // Values already in this component's representation.
  template <class V>
  void addComponent(V const& values, int cont) {
    this->addConverted(values, cont, !mIsLog, kAddWhere, [&values](int i) { return values[i]; });
  }
  void remComponent(EnvComponent const& o) {
    auto const& v = o.mData;
    if (o.mIsLog == mIsLog)
      this->remConverted(o.mCont, !mIsLog, kRemWhere, [&v](int i) { return v[i]; });
    else if (mIsLog)
      this->remConverted(o.mCont, false, kRemWhere, [&v](int i) { return std::log(v[i]); });
    else
      this->remConverted(o.mCont, true, kRemWhere, [&v](int i) { return std::exp(v[i]); });
  }
  template <class V>
  void remComponent(V const& values, int cont) {
    this->remConverted(cont, !mIsLog, kRemWhere, [&values](int i) { return values[i]; });
  }

  // Values, mask, representation and the frame's energy factor. A factor below the float
  // epsilon or within it of 1 is an unset one (frames start at -1) and is refused after the
  // values are in place; the previous factor stays.
  template <class V>
  void assignComponent(V const& values, int cont, bool isLog, float enerNormFact) {
    Base::assignComponent(values, cont);
    mIsLog = isLog;
    constexpr float kEps = 1.1920929e-07f;
    if (enerNormFact < kEps || std::fabs(enerNormFact - 1.0f) < kEps)
      throw QLNError("EnvComponent<IS_PHASE==false>::assignComponent::", "enerNormFact not initialized", eQLNError, -1);
    mEnerNormFact = enerNormFact;
  }

  bool mIsLog = false;          // natural-log amplitudes, else linear
  float mEnerNormFact = 0.0f;   // energy normalisation of the frame the values came from

 private:
  static constexpr char const* kAddWhere = "EnvComponent<IS_PHASE==false>::addComponent::";
  static constexpr char const* kRemWhere = "EnvComponent<IS_PHASE==false>::remComponent::";
};

// Phases: always combined by sums and differences.
template <class T>
class EnvComponent<T, true> : public EnvComponent_Base<T> {
 public:
  explicit EnvComponent(lorvek::aligned_allocator<T> const& alloc = lorvek::aligned_allocator<T>())
      : EnvComponent_Base<T>(alloc) {}

  template <class V>
  void addComponent(V const& values, int cont) {
    this->addConverted(values, cont, false, "EnvComponent<true>::addComponent::", [&values](int i) { return values[i]; });
  }
  template <class V>
  void remComponent(V const& values, int cont) {
    this->remConverted(cont, false, "EnvComponent<IS_PHASE==true>::remComponent::", [&values](int i) { return values[i]; });
  }
};

// The element-wise log ratio a - b of two log amplitude components, both raised to the most
// negative float first so that minus infinity in both gives 0. Evaluated when assigned.
template <class T>
class EnvLogRatio {
 public:
  EnvLogRatio(LorvekVectorDC<T> const& a, LorvekVectorDC<T> const& b) : mA(a), mB(b) {}
  int size() const { return mA.size(); }
  bool is_column() const { return mA.is_column(); }
  T operator[](int i) const {
    T const lo = -std::numeric_limits<T>::max();
    return std::max(mA[i], lo) - std::max(mB[i], lo);
  }
  // All elements at once into out (which may be either operand's storage).
  template <class U = T, class = std::enable_if_t<std::is_same_v<U, float>>>
  void evalInto(float* out) const {
    envelope_kernels::logRatio(mA.data(), mB.data(), mA.size(), out);
  }

 private:
  LorvekVectorDC<T> const& mA;
  LorvekVectorDC<T> const& mB;
};

template <class T>
EnvLogRatio<T> operator-(EnvComponent<T, false> const& a, EnvComponent<T, false> const& b) {
  if (a.mCont != b.mCont)
    throw QLNError("EnvComponent::remComponent::", " cannot subtract envelope components that do not match\n", eQLNError, -1);
  if (!a.mIsLog || !b.mIsLog)
    throw QLNError("operator-(const EnvComponent&, const EnvComponent&)",
                   " can only be applied to amplitude components in log representation\n", eQLNError, -1);
  return EnvLogRatio<T>(a.mData, b.mData);
}

// Consistency check of a finished envelope transformation: with `complete` the result must
// hold every part (15), otherwise the frame's envelope must have the result's parts.
// Prints the masks and throws InternalError on a mismatch.
void testEnvelopeContent(EnvComponent<float, false> const& env, EnvComponent<float, false> const& reference,
                         bool complete);

QLN_END_NAMESPACE
