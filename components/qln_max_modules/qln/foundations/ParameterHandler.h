// A module parameter given by one text as a constant, a breakpoint file of (time, value)
// pairs, or a slot "@n@" of the engine's real-time parameter vector, evaluated per frame.
#pragma once

#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#include "lorvek/lorvek_dense_vector.h"
#include "qln/foundations/QLNMessages.h"
#include "qln/foundations/bpf_file.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

using RtParamVector = lorvek::LorvekVectorDC<double>;

// ZeroIsOff: a value of 0 is an off state that is never interpolated towards.
template <bool ZeroIsOff>
class ParameterHandler {
 public:
  // Far more slots than any host defines; a larger number is a typing error, not a request
  // for gigabytes of parameters.
  static constexpr int kMaxSlot = (1 << 20) - 1;

  ParameterHandler() = default;
  ParameterHandler(ParameterHandler const&) = delete;
  ParameterHandler& operator=(ParameterHandler const&) = delete;
  ~ParameterHandler() {
    bpf_FreeBreakPoint(mRecord);
    mInitialised = false;
  }

  // The owner stores the parameter text here before initialising.
  std::string mText;

  // Interprets the text: the selector picks the file's column for the record reader and
  // `deflt` is the slot's initial value and the value of a file without points. Returns
  // whether the handler is initialised (false for an empty text never initialised).
  bool init_nosc_from_local(RtParamVector& rt, int selector, float deflt);
  bool init_nosc_from_local(std::string const& text, RtParamVector& rt, int selector, float deflt) {
    mText = text;
    return init_nosc_from_local(rt, selector, deflt);
  }
  // As init_nosc_from_local, but an empty text makes the default the constant.
  bool init_from_local(RtParamVector& rt, int selector, float deflt) {
    if (!init_nosc_from_local(rt, selector, deflt)) {
      mConstant = deflt;
      mInitialised = true;
      return true;
    }
    return mInitialised;
  }

  // Back to the state before initialisation: inactive, no points, no slot, value 0.
  void disable() {
    bpf_FreeBreakPoint(mRecord);
    mRecord = nullptr;
    mTimes = mValues = nullptr;
    mNumPoints = 0;
    mSlot = -1;
    mConstant = 0.f;
    mInitialised = false;
  }

  // The value at time t. Cheap for non-decreasing times; going back restarts the search.
  float operator()(double t, RtParamVector const& rt) const;

  bool isInitialised() const { return mInitialised; }
  bool isConstant() const { return mInitialised && mNumPoints <= 1 && mSlot < 0; }
  int slot() const { return mSlot; }
  float constant() const { return mConstant; }
  int numPoints() const { return mNumPoints; }
  float const* times() const { return mTimes; }
  float const* values() const { return mValues; }
  std::string const& text() const { return mText; }

  // The report text: "off" while inactive, else the source text; a constant given without one
  // gets `format` applied to it, kept as its source text from then on.
  char const* toText(char const* format) {
    if (!mInitialised) return "off";
    if (mText.empty()) CreateMessageString(mText, format, static_cast<double>(mConstant));
    return mText.c_str();
  }
  // The range of the values: the breakpoint values, or the constant, or, for a real-time slot,
  // anything.
  float minValue() const { return extreme(-1); }
  float maxValue() const { return extreme(1); }

 private:
  bool isSlotText() const;
  float extreme(int sign) const {
    if (mNumPoints == 0)
      return mSlot >= 0 ? sign * std::numeric_limits<float>::infinity() : mConstant;
    float e = mValues[0];
    for (int i = 1; i < mNumPoints; ++i) e = sign * mValues[i] > sign * e ? mValues[i] : e;
    return e;
  }
  int parseSlot() const;
  void initSlot(RtParamVector& rt, float deflt);
  void initFile(int selector, float deflt);

  BreakPoint* mRecord = nullptr;
  float const* mTimes = nullptr;
  float const* mValues = nullptr;
  int mNumPoints = 0;
  int mSlot = -1;
  float mConstant = 0.f;
  bool mInitialised = false;
  std::string mMessage;
  mutable int mCacheIndex = 0;
  mutable double mCacheTime = -4.611686018427388e18;
};

template <bool Z>
bool ParameterHandler<Z>::isSlotText() const {
  size_t const n = mText.size();
  return n >= 2 && mText[0] == '@' && mText[n - 1] == '@' && mText.find_first_not_of("@ 0123456789") == std::string::npos;
}

// The number after the first "@" (blanks skipped, up to the first non-digit); -1 when it
// exceeds kMaxSlot, checked digit by digit so that nothing overflows.
template <bool Z>
int ParameterHandler<Z>::parseSlot() const {
  size_t i = 1;
  while (i < mText.size() && mText[i] == ' ') ++i;
  long value = 0;
  for (; i < mText.size() && mText[i] >= '0' && mText[i] <= '9'; ++i) {
    value = value * 10 + (mText[i] - '0');
    if (value > kMaxSlot) return -1;
  }
  return static_cast<int>(value);
}

template <bool Z>
void ParameterHandler<Z>::initSlot(RtParamVector& rt, float deflt) {
  int const slot = parseSlot();
  bool grown = slot >= 0;
  if (grown && rt.size() < slot + 1) {
    try {
      rt.resize(slot + 1, std::numeric_limits<double>::quiet_NaN());
    } catch (std::bad_alloc const&) {
      grown = false;
    } catch (std::length_error const&) {
      grown = false;
    }
  }
  if (!grown)
    throw ParameterError("<<ParameterHandler>>",
                         CreateMessageString(mMessage, LookupMessage("general:badrtslot"), mText.c_str(), kMaxSlot), -1);
  mSlot = slot;
  mConstant = deflt;
  rt[slot] = deflt;
  mInitialised = true;
}

template <bool Z>
void ParameterHandler<Z>::initFile(int selector, float deflt) {
  char const* name = mText.c_str();
  if (!mRecord) {  // a file is read once; a second initialisation re-checks it
    mRecord = bpf_LoadBreakPoint(name, selector);
    if (!mRecord) mRecord = bpf_LoadBreakPoint(name, -1);
    if (!mRecord) MessageDie(LookupMessage("general:bpffilereaderror"), name, selector);
    mTimes = bpf_GetBreakPointVectX(mRecord);
    mValues = bpf_GetBreakPointVectY(mRecord);
    mNumPoints = bpf_GetBreakPointNb(mRecord);
    mInitialised = true;
  }
  mConstant = deflt;
  if (mNumPoints == 0) ComplexWarning(LookupMessage("general:bpfnopoints"), name, static_cast<double>(deflt));
  for (int i = 1; i < mNumPoints; ++i) {
    if (mTimes[i] < mTimes[i - 1])
      throw ParameterFileError("<<ParameterHandler>>", CreateMessageString(mMessage, LookupMessage("general:badtimeorder"), name), -1);
  }
}

template <bool Z>
bool ParameterHandler<Z>::init_nosc_from_local(RtParamVector& rt, int selector, float deflt) {
  if (mText.empty()) return mInitialised;
  if (isSlotText()) {
    initSlot(rt, deflt);
    return true;
  }
  if (mText.find_first_not_of("0123456789.eE+-") == std::string::npos) {
    mConstant = static_cast<float>(std::strtod(mText.c_str(), nullptr));
    mInitialised = true;
    return true;
  }
  initFile(selector, deflt);
  return mInitialised;
}

template <bool Z>
float ParameterHandler<Z>::operator()(double t, RtParamVector const& rt) const {
  int const n = mNumPoints;
  if (n == 0) {
    if (mSlot >= 0 && mSlot < rt.size()) return static_cast<float>(rt[mSlot]);
    return mConstant;
  }
  if (t < mCacheTime) mCacheIndex = 0;
  int i = mCacheIndex;
  while (i < n && mTimes[i] <= t) ++i;
  mCacheIndex = i;
  mCacheTime = t;

  float const* X = mTimes;
  float const* Y = mValues;
  if (i == 0) return Y[0];
  if (i == n) return Y[n - 1];
  if (Z && (Y[i] == 0 || Y[i - 1] == 0)) return 0.f;
  if (1.1920929e-7 * X[i] >= static_cast<double>(X[i]) - X[i - 1]) return Y[i];
  return static_cast<float>(((X[i] - t) * Y[i - 1] + (t - X[i - 1]) * Y[i]) / (static_cast<double>(X[i]) - X[i - 1]));
}

// Both kinds are compiled once, in ParameterHandler.cpp.
extern template class ParameterHandler<true>;
extern template class ParameterHandler<false>;

QLN_END_NAMESPACE
