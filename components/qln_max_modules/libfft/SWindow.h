// The engine's analysis window: samples, derivative and time-weighted window of one window
// type and length, with the normalisation factors spectral analysis divides by, and the
// vocabulary of window names the command line accepts.
#pragma once

#include "libfft/fft_window.h"
#include "lorvek/lorvek_dense_vector.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class SWindow {
 public:
  using Samples = LorvekVectorDC<float>;

  // Empty: Hann, no samples, factors not computed (the normalisation accessors fail).
  explicit SWindow(lorvek::aligned_allocator<float> const& alloc = lorvek::aligned_allocator<float>());
  SWindow(SWindow const&) = default;  // deep: a copy never shares samples
  SWindow& operator=(SWindow const&) = default;
  ~SWindow() = default;

  // The type of a name of the table, -1 for any other (case-sensitive) name; not null.
  static int getWindowType(char const* name);
  // The canonical name of a type, null for types without a name.
  static char const* getWindowName(lf_WindowType type);

  // Selects a type by name without computing samples (param becomes 0). A null or unknown
  // name is fatal.
  void init(char const* name);
  // Selects by name, then computes n samples.
  void init(char const* name, int n, float param);
  // Selects a type by number (also those without a name), then computes n samples.
  void init(lf_WindowType type, int n, float param);
  // Computes n samples of the current type. Throws InternalError when the generator refuses
  // the type or parameter, or when the window or its square sums to zero; the factors then
  // stay uncomputed, so the normalisation accessors fail rather than describe another window.
  void init(int n, float param);

  // buf[i] *= w[i] for the window's n samples.
  void apply(float* buf) const;

  // 2 / sum w: turns a spectral peak of the windowed signal into a sinusoid's amplitude.
  float normfact() const;
  // 4 / sum w^2.
  float normfactEnergy() const;

  int size() const { return mWindow.size(); }
  double centre() const { return mCentre; }
  char const* name() const { return mName; }
  int type() const { return mType; }
  float param() const { return mParam; }
  float inverseSum() const { return mInvSum; }
  float inverseEnergy() const { return mInvEnergy; }
  Samples const& window() const { return mWindow; }
  Samples const& derivative() const { return mDerivative; }
  Samples const& timeWeighted() const { return mTimeWeighted; }

 private:
  void select(int type);

  double mCentre = 0;
  char const* mName;
  Samples mWindow;
  Samples mDerivative;
  Samples mTimeWeighted;
  float mInvSum = -1;
  float mInvEnergy = -1;
  int mType = lf_Hanning;
  float mParam = 0;
};

QLN_END_NAMESPACE
