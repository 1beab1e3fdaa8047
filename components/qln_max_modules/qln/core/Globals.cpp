// The engine instance's construction with its processor probe, its teardown order, and the
// largest delay its patches can give.
#include "qln/core/Globals.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "qln/core/Module_Patch.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/envelope/EnvelopeProcessor.h"
#include "qln/modules/module/Module.h"
#include "qln/modules/module/Module_Analyseur.h"
#include "qln/modules/resample/Module_Resampler.h"

QLN_BEGIN_NAMESPACE

namespace {
struct ProcessorFeatures {
  bool sse = false;
  bool sse2 = false;
};

ProcessorFeatures probeProcessor() {
  ProcessorFeatures f;
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  f.sse = __builtin_cpu_supports("sse");
  f.sse2 = __builtin_cpu_supports("sse2");
#endif
  return f;
}

// The smallest whole number of steps h that reaches beyond x, in samples (0 without a step).
double stepsBeyond(double x, double h) { return h > 0.0 ? h * (std::trunc(x / h) + 1.0) : 0.0; }

// What the delay walk reads of an FFT analysis: its transient look-ahead (w, in units of
// the window per sample of rate, with v = 1 when transient detection is on) and the margin A
// of its sinusoid classification.
struct AnalysisDelay {
  double w = 0.0;
  double v = 0.0;
  double A = 0.0;
};

// The FFT analysis a module of the analysis type runs, or null for a stand-in. Only the
// analysis' settings are read, inline: the core takes no link dependency on the analysis
// module (tests put their own analysis factory in its place).
Fft const* fftOf(Module const& m) {
  auto const* shell = dynamic_cast<Module_Analyseur const*>(&m);
  // A shell of this type is made by the FFT analysis factory alone, with an Fft as method.
  return shell && shell->mType == eFft ? static_cast<Fft const*>(shell->mMethod) : nullptr;
}

bool classifiesSinusoids(Fft const& f) {
  bool const envelope = f.mEnvProc && f.mEnvProc->mGlottalAnalysis;
  return envelope || f.mVufOn || f.mRandomForce || f.mOutputV || f.mOutputVuf;
}

// The voicing cut-off's margin in samples for the largest window W: |x| W / 8 for a text that
// is wholly a finite number x, W / 2 for anything else (a function, a reference).
double voicingMargin(std::string const& vuf, double W) {
  char const* const begin = vuf.c_str();
  char* end = nullptr;
  double const x = std::strtod(begin, &end);
  bool const number = end != begin && *end == '\0' && std::isfinite(x);
  return number ? std::fabs(x) * W / 8.0 : W / 2.0;
}

AnalysisDelay analysisDelayOf(Module const& m, std::string const& vuf, double W) {
  AnalysisDelay d;
  Fft const* const f = fftOf(m);
  if (!f) return d;
  if (f->mDetectTrans) {
    d.w = f->mActTime;
    d.v = 1.0;
  }
  if (!vuf.empty() && classifiesSinusoids(*f)) d.A = voicingMargin(vuf, W);
  return d;
}

// Taps of a resampler's kernel, in input samples.
double resamplerFilterLength(Module& m) {
  Module* const rs = m.matchesType(Module_Resampler::mResamplerID);
  return rs ? static_cast<Module_Resampler*>(rs)->filterLength() : 0.0;
}
}  // namespace

Globals::Globals() {
  for (int i = 0; i < 2; ++i) mCanal[i].mInputVector = &mInputShared[i];
  mEnvWarpArrays.reserve(kEnvWarpArrays, kEnvWarpArrays * 2 * kEnvWarpMaxPoints);
  ProcessorFeatures const f = probeProcessor();
  mSseSupport = mSseSimple = f.sse;
  mSse2Support = mSse2Simple = f.sse2;
}

Globals::~Globals() {
  // A part points at this instance and its stop flag: it ends while both still exist.
  mParts.clear();
  for (auto& shapes : mPeakShapes) shapes.clear();
}

int Globals::getMaxDelay(double t, double s, bool startup) const {
  int const mode = mAnalyse[0].mTransMode;
  if (mode != 0) t = std::min(t, 1.0);
  double const ratio = std::pow(2.0, t / 1200.0);
  double const W = std::max(mMaxWindowSize[0], mMaxWindowSize[1]);
  double ovs = mOversamp;
  if (startup) ovs = std::max(0.0, mAnaStartupOver ? mOversamp : mOversampStartup);
  if (!(ovs > 0.0)) ovs = mOversamp;  // no start-up oversampling given: the running one
  double const H = ovs > 0.0 ? W / ovs : 0.0;
  double const T = H / (mParams.mSynSub == 0 ? 1 : mParams.mSynSub);

  // The first patch that holds an analysis, a synthesis or a resampler decides.
  bool analysis = false, synthesis = false, resampler = false;
  AnalysisDelay ana;
  double u = 0.0;
  for (Module_Patch const* patch : mPatches) {
    if (!patch) continue;
    for (auto const& m : patch->mModules) {
      switch (static_cast<int>(m->mType)) {
        case 256:
          analysis = true;
          ana = analysisDelayOf(*m, mCanal[0].mVuf, W);
          break;
        case 1024:
          synthesis = true;
          break;
        case 1280:
          resampler = true;
          u = resamplerFilterLength(*m) + 1.0;
          break;
        default:
          break;
      }
    }
    if (analysis || resampler || synthesis) break;
  }

  bool const resampled = mode != 2 && resampler;
  double const r = resampled ? ratio : 1.0;
  double const stretch = s > 0.0 ? s : 1.0;
  double delay = 0.0;
  if (analysis) {
    double const K = W * ana.w * mSampleRateIn;
    double const D = K > H ? H + K : (resampled ? std::max(H, 2.0 * K) : H);
    double const g = mParams.mShape > 0 ? 1.0 : 0.0;
    delay += 0.5 * W + 1.0 + g * stepsBeyond(1.0 + ana.A, H) + ana.v * (mAnaExtraDelay[0] * mSampleRateIn + D);
  }
  if (synthesis) delay += (0.5 * W + 1.0 + T) / (stretch * r);
  if (resampler) delay += stepsBeyond(u + 1.0, T) / r;
  // A huge voicing number or look-ahead must not make the conversion undefined.
  return delay < static_cast<double>(INT_MAX) ? static_cast<int>(delay) : INT_MAX;
}

QLN_END_NAMESPACE
