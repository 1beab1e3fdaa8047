// The LPC analysis method's set-up: its settings from the analysis record, the output
// connection with its bin frequencies, the plans and work room its frames use, and its report.
#include "qln/modules/analyse/lpc/Lpc.h"

#include <algorithm>
#include <cmath>

#include "libfft/SWindow.h"
#include "libfft/lpc.h"
#include "qln/core/Globals.h"
#include "qln/core/ParametresAnalyseur.h"
#include "qln/foundations/ModuleTypes.h"
#include "qln/foundations/QLNMessages.h"
#include "qln/modules/analyse/fft/Fft_Module.h"
#include "qln/modules/envelope/EnvelopeProcessor.h"
#include "qln/modules/frames/DataFrame.h"
#include "qln/modules/module/Module_Analyseur.h"

QLN_BEGIN_NAMESPACE

namespace {

constexpr double kTwoPi = 6.283185307179586;

char const* onOff(bool on) { return LookupMessage(on ? "general:on" : "general:off"); }

template <class... A>
void line(char const* key, A... values) {
  ComplexParamMess(LookupMessage(key), values...);
}

}  // namespace

std::atomic<bool> Lpc::sZeroWarnEnvelope{false};
std::atomic<bool> Lpc::sZeroWarnInverse{false};

Lpc::Lpc(Module_Analyseur* shell, int channel) : mChannel(channel) { mAnalyseur = shell; }

Lpc::~Lpc() = default;

void Lpc::init(ParametresAnalyseur* pa) {
  Globals& g = *mAnalyseur->mGlobals;
  mFftSize = pa->mFftSize;
  mOrder.mText = pa->mLpcOrder;
  mOrder.init_from_local(g.mRtParams, mChannel, 30.0f);
  int const code = chainetocode(pa->mAnaType);
  mlDoDap = code == eDap || code == eDapInv;
  mlNoGain = pa->mTrueLpc;
  // Every data output format asks for the coefficients in the header.
  mlCoeffsToHeader = pa->mDataOutFlagGiven;
  mOutCode = eLinAmpPhase;
  LorvekMatrix<float> const& table = pa->mStabAr;
  if (mStabBpf.rows() != table.rows() || mStabBpf.cols() != table.cols()) mStabBpf.resize(table.rows(), table.cols());
  for (int r = 0; r < table.rows(); ++r)
    for (int c = 0; c < table.cols(); ++c) mStabBpf(r, c) = table(r, c);
  mMdcFromF0 = pa->mDapParam;
  int const bins = mFftSize / 2 + 1;
  if (mSpectrum.size() != bins) mSpectrum.resize(bins, cplx<float>(0.0f, 0.0f));
  mSpectrumAmp.rebind(reinterpret_cast<float*>(mSpectrum.data()), bins, 2, false);
  mlInverse = code == eLpcInv || code == eDapInv;
  mEnvProc = std::make_unique<EnvelopeProcessor>(&g, *pa, false, mChannel, mAnalyseur->mCanal);
}

void Lpc::fct_connect(Module_Analyseur* shell, DataFrame* in) {
  int const N = mFftSize;
  double const sr = in->fhead.mSampleRate;
  DataFrame* out = new_connexion(N + 2, mOutCode, true);
  delete shell->mOutput;
  shell->mOutput = out;
  out->mWriter = shell;
  out->fhead.mSampleRate = sr;
  // Every frame copies the input's header: room for it now, and for every real-time slot.
  out->fhead.reserveLike(in->fhead);
  out->fhead.mRtParamIndex.reserve(P_handle::kRtParamCapacity);

  // One frequency more than bins, as the frames of this analysis always had.
  float const step = static_cast<float>(sr / N);
  out->mFre.resize(N / 2 + 2);
  for (int i = 0; i < out->mFre.size(); ++i) out->mFre[i] = static_cast<float>(i) * step;
  out->mFreAllocated = true;

  if (mlCoeffsToHeader) {
    FrameHeaderExt& ext = out->getHeaderExt("Lpc::fct_connect");
    ext.mTransDetState = 2;
    ext.mSpecInfo.reserve(N + 1);
  }
  if (in->mCode == eMULTI_REP) {
    int& request = shell->mGlobals->mRawFftMode[shell->mCanal];
    request = (request | eReqSignal) & ~eReqSignalIfEnv;
    mlOwnWindow = false;
    shell->mSex = Module::bi;
  }
  // Sized once: a second sizing of the processor fails on its components.
  if (mEnvProc->mFftSize != N || mEnvProc->mSampleRate != sr) mEnvProc->setSize(N, sr);

  // Radians per sample from the record's Hz, so that connecting again converts nothing twice.
  float const toRadians = static_cast<float>(kTwoPi / shell->mRate);
  if (mStabRad.rows() != mStabBpf.rows() || mStabRad.cols() != mStabBpf.cols())
    mStabRad.resize(mStabBpf.rows(), mStabBpf.cols());
  for (int r = 0; r < mStabBpf.rows(); ++r)
    for (int c = 0; c < mStabBpf.cols(); ++c) mStabRad(r, c) = mStabBpf(r, c) * toRadians;

  // Every size a frame can need, so that frames neither plan nor allocate: the windowed
  // frame is at most N long, the order at most N - 1 (a breakpoint order within its range).
  Globals& g = *shell->mGlobals;
  int lowOrder = 0, highOrder = std::max(N - 1, 0);
  if (mOrder.isConstant()) {
    lowOrder = highOrder = orderAt(*in);
  } else if (mOrder.slot() < 0) {
    lowOrder = clampOrder(mOrder.minValue());
    highOrder = clampOrder(mOrder.maxValue());
  }
  mSignal.reserve(N);
  mCoeffs.reserve(highOrder + 1);
  int shortest = N;
  for (SWindow const& w : g.mWindows[shell->mCanal]) shortest = std::min(shortest, w.size());
  int const fromSize = lorvek::sig_proc::lpc_fft_size(shortest, lowOrder);
  int const toSize = lorvek::sig_proc::lpc_fft_size(N, highOrder);
  mAutocorr.reserve(std::max(toSize, highOrder + 1));
  mPlans.prepareFloat(N);
  mPlans.prepareDouble(fromSize, toSize);
  mWindowed.reserve(std::max(N, N / 2 + 1));
  if (mlDoDap || mStabRad.rows() * mStabRad.cols() != 0) mStabWork.reserve(highOrder, mStabRad.cols());
  if (mlDoDap) {
    // The extractor gives at most N + 1 partials (a very low f0). The fit's tables hold
    // (order + 1) x partials values; beyond 4M of them (a high varying order) a rare frame
    // grows them instead of every instance holding them.
    int const partials = N + 1;
    mHarmonics.reserve(partials);
    mHarmAmps.reserve(partials);
    mHarmFreqs.reserve(partials);
    int const room = (1 << 22) / (highOrder + 1);
    mDapWork.reserve(highOrder, std::min(partials, std::max(room, 1)));
  }
}

void Lpc::fct_print(Module_Analyseur* shell) {
  Globals const& g = *shell->mGlobals;
  ComplexMessage("\n%s\n", LookupMessage("analyse-lpc:moduletype"));
  std::vector<SWindow> const& windows = g.mWindows[shell->mCanal];
  line("window:windowtype", windows.empty() ? shell->mWindowName : windows.front().name());
  line("analyse-lpc:do_dap", mlDoDap ? 1 : 0);
  line("analyse-fft:fftsize", mFftSize);
  line("analyse-fft:nchans", mFftSize / 2 + 1);
  line("analyse-lpc:ncoeff", mOrder.toText("%.0f"));
  line("analyse-fft:analdatatype", LookupMessage("analyse-fft:linampphase"));
  bool const stab = mStabBpf.rows() * mStabBpf.cols() != 0;
  line("analyse-lpc:stab_bpf", onOff(stab));
  // Entry j is column j: frequency in row 0, least bandwidth in row 1, kept in Hz.
  if (stab)
    for (int j = 0; j < mStabBpf.cols(); ++j)
      line("analyse-lpc:stab_bpf_entry", static_cast<double>(mStabBpf(0, j)),
           static_cast<double>(mStabBpf(mStabBpf.rows() > 1 ? 1 : 0, j)));
  if (mlDoDap) line("analyse-lpc:mdcfromf0", static_cast<double>(mMdcFromF0));
  mEnvProc->print();
}

void Lpc::reset() {
  if (mEnvProc) mEnvProc->resetStream();
}

int Lpc::orderAt(DataFrame const& in) const { return clampOrder(mOrder(in.fhead.mInTime, in.fhead.mRtParamIndex)); }

int Lpc::clampOrder(float v) const {
  // Clamped in float before the conversion, so that NaN and huge values stay defined.
  int const top = std::max(mFftSize - 1, 0);
  if (!(v >= 1.0f)) return 0;
  return v >= static_cast<float>(top) ? top : static_cast<int>(v);
}

bool Lpc::scalingOn() const {
  return mEnvProc && (mEnvProc->mEnvScaling.isInitialised() || mEnvProc->mDynScaleParams.hasSource());
}

QLN_END_NAMESPACE
