// SWindow: the window-name vocabulary, computation of the samples through the window
// generator, and the normalisation factors with their failure rules.

#include "libfft/SWindow.h"

#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <xmmintrin.h>
#define QLN_SWINDOW_SSE 1
#endif

#include "qln/foundations/QLNMessages.h"

// Holds one analysis window, with its time-weighted and derivative companions, and multiplies
// signal frames by it. A name or type is selected first, then init with a length fills the three
// arrays and derives the scale factors from the sum and the energy of the samples. The factors are
// negative from the start of that computation until it succeeds, which is how the normfact methods
// detect a window they cannot describe.
QLN_BEGIN_NAMESPACE

namespace {

// The canonical names are single strings, so a pointer comparison identifies a type.
char const kRectangular[] = "rectangular";
char const kTriangular[] = "triangular";
char const kHanning[] = "hanning";
char const kHamming[] = "hamming";
char const kKaiser[] = "kaiser";
char const kBlackman[] = "blackman";
char const kExactBlackman[] = "exactblackman";

struct NameEntry {
  char const* name;
  int type;
};

// Several spellings may share a type: "rect" selects lf_Rectangular, whose name then reads back as
// "rectangular".
NameEntry const kAccepted[] = {
    {kHanning, lf_Hanning},         {kHamming, lf_Hamming},         {kBlackman, lf_Blackman},
    {"rectangle", lf_Rectangular},  {"rect", lf_Rectangular},       {kRectangular, lf_Rectangular},
    {"triangle", lf_Triangular},    {kTriangular, lf_Triangular},   {kExactBlackman, lf_ExactBlackman},
    {kKaiser, lf_Kaiser},
};

}  // namespace

SWindow::SWindow(lorvek::aligned_allocator<float> const& alloc)
    : mName(kHanning), mWindow(0, 0.f, alloc), mDerivative(0, 0.f, alloc), mTimeWeighted(0, 0.f, alloc) {}

// The first pass finds canonical pointers, as handed out by getWindowName, without comparing text.
// The second is case-sensitive, so "Hanning" gives -1. The name must not be null.
int SWindow::getWindowType(char const* name) {
  for (NameEntry const& e : kAccepted)
    if (name == e.name) return e.type;
  for (NameEntry const& e : kAccepted)
    if (std::strcmp(name, e.name) == 0) return e.type;
  return -1;
}

char const* SWindow::getWindowName(lf_WindowType type) {
  switch (type) {
    case lf_Rectangular:
      return kRectangular;
    case lf_Triangular:
      return kTriangular;
    case lf_Hanning:
      return kHanning;
    case lf_Hamming:
      return kHamming;
    case lf_Kaiser:
      return kKaiser;
    case lf_Blackman:
      return kBlackman;
    case lf_ExactBlackman:
      return kExactBlackman;
    default:
      return nullptr;
  }
}

// An unknown type leaves mName null.
void SWindow::select(int type) {
  mType = type;
  mName = getWindowName(static_cast<lf_WindowType>(type));
}

// Selects the type without computing samples; init(n, param) has to follow.
void SWindow::init(char const* name) {
  if (!name) MessageDie("%s", LookupMessage("window:string_zero"));
  mParam = 0;
  select(getWindowType(name));
  if (mType < 0) MessageDie(LookupMessage("window:unknown"), name);
}

void SWindow::init(char const* name, int n, float param) {
  init(name);
  init(n, param);
}

void SWindow::init(lf_WindowType type, int n, float param) {
  mParam = 0;
  select(type);
  init(n, param);
}

void SWindow::init(int n, float param) {
  mParam = param;
  // Whatever fails below, the factors must not describe the window computed before.
  mInvSum = -1;
  mInvEnergy = -1;
  int const length = n > 0 ? n : 0;
  // Arrays already of the right length are reused, so recomputing at the same size does not resize
  // them.
  for (Samples* v : {&mWindow, &mTimeWeighted, &mDerivative})
    if (v->size() != length) v->resize(length);
  lf_WindowType const type = static_cast<lf_WindowType>(mType);
  if (!libfft_window::window<float>(type, n, mWindow.data(), param, mTimeWeighted.data(), mDerivative.data(), nullptr,
                                    nullptr))
    throw InternalError("SWindow::init::", "window type or parameter refused by the window generator\n", -1);
  // The middle may fall between samples: 2 for n = 5, 1.5 for n = 4.
  mCentre = (n - 1) * 0.5;
  float sum = 0, energy = 0;
  for (int i = 0; i < length; ++i) {
    sum += mWindow[i];
    energy += mWindow[i] * mWindow[i];
  }
  if (sum == 0.f) throw InternalError("SWindow::init::", "sum of window is zero\n", -1);
  if (energy == 0.f) throw InternalError("SWindow::init::", "sum of squared window is zero\n", -1);
  // Set only after both checks, so a throw above leaves both factors at -1.
  mInvSum = 1 / sum;
  mInvEnergy = 1 / energy;
}

// Four samples at a time: each lane is the element loop's own product.
void SWindow::apply(float* buf) const {
  int const n = mWindow.size();
  float const* w = mWindow.data();
  int i = 0;
#ifdef QLN_SWINDOW_SSE
  // Unaligned loads, because buf may start at any float. With 10 samples this handles 0 to 7 and
  // the loop below 8 and 9.
  for (; i + 4 <= n; i += 4) _mm_storeu_ps(buf + i, _mm_mul_ps(_mm_loadu_ps(buf + i), _mm_loadu_ps(w + i)));
#endif
  for (; i < n; ++i) buf[i] *= w[i];
}

// A sinusoid of amplitude A peaks at A * sum / 2 in the spectrum, hence 2 / sum. Samples 0.5, 1,
// 0.5 sum to 2 and give 1.
float SWindow::normfact() const {
  if (mInvEnergy <= 0) throw InternalError("SWindow::normfact::", "window normalization factor is not initialized\n", -1);
  return 2 * mInvSum;
}

float SWindow::normfactEnergy() const {
  if (mInvEnergy <= 0)
    throw InternalError("SWindow::normfactEnergy::", "window normalization factor is not initialized\n", -1);
  // The 4 is the square of normfact's 2: samples 0.5, 1, 0.5 have energy 1.5 and give about 2.67.
  return 4 * mInvEnergy;
}

QLN_END_NAMESPACE
