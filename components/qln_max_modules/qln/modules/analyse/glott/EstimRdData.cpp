// The Rd estimator's set-up: grid, model and delay tables, option text, sizing with its
// minimum-phase plans and smoothing queues, and the settings report.
#include "qln/modules/analyse/glott/EstimRdData.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "libfft/fft_plan_cache.h"
#include "libfft/fft_plan_prepare.h"
#include "lorvek/lorvek_indices.h"
#include "qln/foundations/QLNError.h"
#include "qln/foundations/QLNMessageOutput.h"

// Turns an option text into a ready Rd estimator and sizes its working storage for a frame length.
// initParams reads the options into fields, checks them, lays out the Rd grid, then evaluates the
// glottal model at each grid point to fill the spectrum and delay tables. setSize belongs after
// it, because the grid size, the smoothing switch and the limits on used partials decide what it
// reserves and which transforms it plans. getF0GCIDelay and minPhasePlans look up what those steps
// prepared, and the destructor frees the transform caches.
QLN_BEGIN_NAMESPACE
namespace qln_internal {

namespace {
constexpr char const* kWhere = "EstimRdData::initParams\n";
constexpr char const* kEnvWhere = "Error in EnvelopeProcessor::initParams::";
constexpr int kMaxGridPoints = 32767;  // back-pointers are 16-bit states
// Frames of one run that setSize makes room for in mRdSequence and in the three smoothing queues.
constexpr int kReservedRunFrames = 64;

bool isSeparator(char c) { return c == ',' || c == ';' || c == '/'; }

float argument(cplx<float> const& z) {
  // The imaginary axis is answered without atan2, so a zero value gives phase 0 even when its real
  // part is -0, where atan2 would give pi.
  if (z.re == 0.0f) return z.im > 0 ? 1.5707964f : z.im < 0 ? -1.5707964f : 0.0f;
  return std::atan2(z.im, z.re);
}

// A number of the token from the first character of `accept` after `skip` characters; 0
// when there is none.
double realValue(std::string const& token, size_t skip) {
  // `skip` steps over digits that belong to the key: "wd2i1=0.5" with skip 5 reads 0.5, while skip
  // 0 would read the 2 of the key. The search does not accept a sign, so "-3" reads as 3.
  size_t const at = token.find_first_of("0123456789.", std::min(skip, token.size()));
  return at == std::string::npos ? 0.0 : std::strtod(token.c_str() + at, nullptr);
}
long intValue(std::string const& token, size_t skip, char const* accept) {
  size_t const at = token.find_first_of(accept, std::min(skip, token.size()));
  if (at == std::string::npos) return 0;
  long const v = std::strtol(token.c_str() + at, nullptr, 10);
  // Clamped to what an int holds, so that intOf can narrow the result without changing it; strtol
  // itself saturates at the wider range of long.
  return std::max(-2147483647L, std::min(2147483647L, v));
}
int intOf(long v) { return static_cast<int>(v); }
}  // namespace

EstimRdData::EstimRdData(int tableHarmonics) : mTableHarmonics(tableHarmonics) {}

EstimRdData::~EstimRdData() {
  // The map entries own their caches; pointers handed out by minPhasePlans end here.
  for (auto& p : mMinPhasePlans) lf_free_cache(p.second);
}

// Places the grid points, evenly in Rd or, with mlOqGrid, evenly in the model's te. The count is
// rounded, so 0.3 to 2.7 in steps of 0.1 gives 24 + 1 = 25 points even if the division lands just
// below 24. A NaN or out-of-range count leaves the grid empty.
void EstimRdData::RDGrid::finalizeInit(LFGlottModel& model) {
  double const span = std::rint((mMax - mMin) / mStep) + 1.0;
  mSize = span >= 1.0 && span <= kMaxGridPoints ? static_cast<int>(span) : 0;
  mValues.resize(mSize);
  mDistances.resize(mSize);
  if (!mlOqGrid) {
    for (int i = 0; i < mSize; ++i) {
      mValues[i] = static_cast<float>(mMin + i * mStep);
      mDistances[i] = static_cast<float>(i * mStep);
    }
    return;
  }
  // te stands for the open quotient here; the other parameters the model returns are dropped.
  auto oq = [&model](double rd) {
    float am, te, ta, epsTa;
    model.getGlottParsFromRd(static_cast<float>(rd), am, te, ta, epsTa);
    return static_cast<double>(te);
  };
  double const oqMin = oq(mMin), oqMax = oq(mMax);
  ComplexMessageBlocked("gridsize %d oq_min %f oq_max %f\n", mSize, oqMin, oqMax);
  // w and u are the current and previous Rd of the walk, h and v their te values. They carry over
  // from one grid point to the next, so each search resumes where the last one ended instead of
  // starting again at mMin.
  double w = mMin, u = mMin, h = oqMin, v = oqMin;
  for (int i = 0; i < mSize; ++i) {
    // One point: the first; no spacing to divide by.
    double const C = mSize > 1 ? i * (oqMax - oqMin) / (mSize - 1) + oqMin : oqMin;
    double D = C - h;
    // One step of the walk: the current point becomes the previous one, and D is the target's
    // distance from the new te.
    auto stepTo = [&](double rd) {
      double const W = oq(rd);
      D = C - W;
      v = h;
      h = W;
      u = w;
      w = rd;
    };
    while (D > 0 && C - v > 0) stepTo(w + mStep);
    while (D < 0 && C - v < 0) stepTo(w - mStep);
    // Linear interpolation between the last two points walked. With target 0.62, u = 1.0 at v =
    // 0.60 and w = 1.1 at h = 0.64, D is -0.02 and the result (0.02 * 1.1 + 0.02 * 1.0) / 0.04 =
    // 1.05. While no step has been taken h equals v, and w is used as it is, which also avoids
    // dividing by zero.
    double const rd = h != v ? ((C - v) * w - D * u) / (h - v) : w;
    mValues[i] = static_cast<float>(rd);
    // Measured in te from the first point, not in Rd, and taken at the stored float value so that
    // value and distance agree.
    mDistances[i] = static_cast<float>(oq(mValues[i]) - oqMin);
  }
}

void EstimRdData::createTable() {
  int const N = mTableHarmonics, G = mRDGrid.mSize;
  // The delay below needs harmonic 1, so a table without harmonics is left empty.
  if (N < 1) {
    mModelTable.resize(0, 0);
    return;
  }
  mModelTable.resize(N + 1, G);
  mModelSpec.resize(N + 1);
  // Harmonic numbers 0 to N are the same for every grid point, so they are set once ahead of the
  // loop.
  setWFreqs(lorvek::lorvek_indices::Range<int>(0, N));
  mGCIDelayTable.resize(G);
  for (int g = 0; g < G; ++g) {
    float am, te, ta, epsTa;
    float const alpha = getGlottParsFromRd(mRDGrid.mValues[g], am, te, ta, epsTa);
    createLFModelSpectrum(te, am, ta, 1.0f, alpha, epsTa, mlPreremoveLipsRadiation, mModelSpec);
    // The first harmonic's phase in turns is added to te, giving the delay in periods: te = 0.6
    // with a phase of -pi/2 gives 0.6 - 0.25 = 0.35.
    mGCIDelayTable[g] = static_cast<float>(te + argument(mModelSpec[1]) / 6.283185307179586);
    // Each grid point fills one contiguous run of N + 1 values, so entry k of point g lies at g *
    // (N + 1) + k.
    std::copy_n(mModelSpec.data(), N + 1, mModelTable.data() + static_cast<std::ptrdiff_t>(g) * (N + 1));
  }
}

float EstimRdData::getF0GCIDelay(float rd) const {
  int const n = mGCIDelayTable.size();
  if (n == 0) return 0.0f;
  // A single point has no span, and the division by last - first below would be by zero.
  if (n == 1) return mGCIDelayTable[0];
  float const first = mRDGrid.mValues[0], last = mRDGrid.mValues[n - 1];
  // Fractional index into the table: with 25 entries from 0.3 to 2.7, rd = 1.55 gives 24 * 1.25 /
  // 2.4 = 12.5, hence the mean of entries 12 and 13.
  float const x = (n - 1) * (rd - first) / (last - first);
  if (!(x >= 1.0f)) return mGCIDelayTable[0];  // NaN too
  // Keeps i + 1 inside the table for an rd at or above the last grid value.
  if (x >= n - 1) return mGCIDelayTable[n - 1];
  int const i = static_cast<int>(x);
  float const r = x - i;
  return (1.0f - r) * mGCIDelayTable[i] + r * mGCIDelayTable[i + 1];
}

// Stores the choice without rebuilding anything; a new harmonic count shows in the table after the
// next createTable. A count of zero or less keeps the present one.
void EstimRdData::setResidualMethod(ResidualMethodE method, int tableHarmonics) {
  mResidualMethod = method;
  if (tableHarmonics > 0) mTableHarmonics = tableHarmonics;
}

void EstimRdData::setOptimizationMethod(OptimMethodE method) {
  mOptimMethod = method;
  // initParams casts the number from the text to the enum unchecked, so this is where a bad
  // "optmet" stops, including one without digits, which reads as 0.
  if (method < eOptimGrid || method > eOptimFormant) {
    std::string text;
    throw ParameterError("EstimRdData::setOptimizationMethod::error\n",
                         CreateMessageString(text, "Glottal RD parameter optimization method <%d> is invalid valid range is [%d,%d] \n",
                                             static_cast<int>(method), 1, 4),
                         -1);
  }
}

// Reads tokens separated by commas, semicolons or slashes; a key given twice takes its last value.
// An empty text skips the loop and keeps the present fields, but they are still checked and the
// tables still built. Fields already read stay changed when a later token throws.
void EstimRdData::initParams(std::string const& options) {
  std::string text;
  size_t i = 0;
  bool first = true;
  long residualMethod = 0;
  while (i < options.size() || (first && !options.empty())) {
    while (i < options.size() && (isSeparator(options[i]) || options[i] == ' ')) ++i;
    size_t end = i;
    while (end < options.size() && !isSeparator(options[end])) ++end;
    std::string const token = options.substr(i, end - i);
    i = end;
    // Leading separators are skipped, so an empty token means the end of the text. That is fine
    // after a trailing separator, but a text of separators alone is refused.
    if (token.empty()) {
      if (first) throw ParameterError(kWhere, CreateMessageString(text, "bad parameter for envelope estimation: <%s>", options.c_str()), -1);
      break;
    }
    first = false;
    // Keys match as prefixes, so "rmax2.5", "rmax=2.5" and "rmax 2.5" are the same. A new key that
    // begins with an existing one has to be tested ahead of it.
    auto is = [&token](char const* key) { return token.compare(0, std::strlen(key), key) == 0; };
    char const* const digits = "0123456789";
    if (is("rmax")) mRDGrid.mMax = realValue(token, 0);
    else if (is("rmin")) mRDGrid.mMin = realValue(token, 0);
    else if (is("rstep")) mRDGrid.mStep = realValue(token, 0);
    else if (is("oq_grid")) mRDGrid.mlOqGrid = true;
    else if (is("resmet")) {
      // Held back until the grid is ready; 0 leaves the present method in place.
      residualMethod = intValue(token, 0, digits);
      if (residualMethod % 2)
        throw ParameterError(CreateMessageString(text,
                                                 "EnvelopeProcessor:residual methods 1 and 3 are currently disabled due to the fact they do not "
                                                 "allow any significant computational gains <%s>\n",
                                                 token.c_str()),
                             -1);
    } else if (is("vufvoiced")) mlVoicedFromVUF = intValue(token, 0, digits) != 0;
    else if (is("vufharm")) mlOptimMaxPartFromVUF = intValue(token, 0, digits) != 0;
    else if (is("optmet")) setOptimizationMethod(static_cast<OptimMethodE>(intOf(intValue(token, 0, digits))));
    else if (is("mhfreq")) mModelMaxFreq = static_cast<float>(realValue(token, 0));
    else if (is("h1h2_limit_fac")) mMinRequired_H1H2_att_fac = static_cast<float>(realValue(token, 4));
    else if (is("add_noise")) mlAddNoise = true;
    else if (is("mhpart")) mModelMaxPart = intOf(intValue(token, 0, "-0123456789"));
    else if (is("ohmin")) mOptimMinPart = intOf(intValue(token, 0, digits));
    else if (is("ohmax")) mOptimMaxPart = intOf(intValue(token, 0, digits));
    else if (is("wd2i0")) mWD2I0 = static_cast<float>(realValue(token, 5));
    else if (is("wd2i1")) mWD2I1 = static_cast<float>(realValue(token, 5));
    else if (is("wd2i2")) mWD2I2 = static_cast<float>(realValue(token, 5));
    else if (is("vit")) mlViterbi = true;
    else if (is("vext")) {
      mlViterbiExt = true;
      // Given in dB and kept as a linear amplitude factor: 20 becomes 10, 6 becomes about 2.
      mViterbiExtLevel = static_cast<float>(std::pow(10.0, realValue(token, 0) / 20.0));
    } else if (is("h1ho_ipf")) mLogH1HoIpf = static_cast<float>(std::log(realValue(token, 2)));
    else if (is("ldt")) mReplaceTimeDiff = realValue(token, 0);
    else if (is("rd_connlow")) mlRdConnectLow = intValue(token, 0, digits) != 0;
    else if (is("v_estd")) mRdErrorStd = static_cast<float>(realValue(token, 0));
    else if (is("v_rstd")) mRDGrid.mTransStd = realValue(token, 0);
    else if (is("arma_fp1min")) mArmaP1MinFreq = static_cast<float>(realValue(token, 9));
    else if (is("arma_fp1max")) mArmaP1MaxFreq = static_cast<float>(realValue(token, 9));
    else if (is("arma_fp2min")) mArmaP2MinFreq = static_cast<float>(realValue(token, 9));
    else if (is("arma_fp2max")) mArmaP2MaxFreq = static_cast<float>(realValue(token, 9));
    else if (is("arma_f1f2_off")) mArmaP1P2MinDist = static_cast<float>(realValue(token, 10));
    else if (is("arma_qpmin")) mArmaQMin = static_cast<float>(realValue(token, 0));
    else if (is("arma_qpmax")) mArmaQMax = static_cast<float>(realValue(token, 0));
    else if (is("arma_fpnum")) mArmaPSteps = intOf(intValue(token, 0, "0123456789."));
    else if (is("arma_qpnum")) mArmaQSteps = intOf(intValue(token, 0, "0123456789."));
    else
      throw ParameterError(CreateMessageString(text, "EnvelopeProcessor:unknown parameter <%s> in parameter string <%s>\n",
                                               token.c_str(), options.c_str()),
                           -1);
  }

  if (mOptimMethod == eOptimArma || mOptimMethod == eOptimFormant) {
    // Overrides an "mhfreq" from the text for these two methods, leaving the partial count as
    // their limit.
    mModelMaxFreq = -1.0f;
    // Method 3 fits sets of five partials, method 4 solves from three.
    int const least = mOptimMethod == eOptimArma ? 5 : 4;
    if (mModelMaxPart < least || mModelMaxPart > 14)
      throw ParameterError(kEnvWhere,
                           CreateMessageString(text,
                                               "number of harmonic partials to be extracted from the signal (%d) is required to be > %d and "
                                               "< 15 when using arma based rd analysis",
                                               mModelMaxPart, least - 1),
                           -1);
  } else if (mModelMaxPart > 0 && mModelMaxPart <= mOptimMaxPart) {
    // A positive limit has to exceed mOptimMaxPart: with 8 partials used, 8 is refused and 9
    // passes. Zero or a negative limit is not compared.
    throw ParameterError(kEnvWhere,
                         CreateMessageString(text,
                                             "number of harmonic partials to be extracted from the signal (%d) is required to be larger "
                                             "than number of partials to be used for rd analysis (%d) ",
                                             mModelMaxPart, mOptimMaxPart),
                         -1);
  }

  RDGrid const& g = mRDGrid;
  double const points = std::rint((g.mMax - g.mMin) / g.mStep) + 1.0;
  // The negated comparisons also catch NaN. This has to come before finalizeInit, whose te walk
  // advances by mStep and would not move with a step of zero. Equal rmin and rmax are allowed and
  // give one point.
  if (!(g.mStep > 0) || !(g.mMax >= g.mMin) || !(points <= kMaxGridPoints))
    throw ParameterError(kWhere,
                         CreateMessageString(text, "the Rd grid %g..%g in steps of %g needs rmin <= rmax, a positive step and at most %d points",
                                             g.mMin, g.mMax, g.mStep, kMaxGridPoints),
                         -1);
  // An option without a number reads as 0 and is refused here.
  if (!(mRdErrorStd > 0) || !(g.mTransStd > 0))
    throw ParameterError(kWhere,
                         CreateMessageString(text, "the Viterbi deviations v_estd %g and v_rstd %g must be positive",
                                             static_cast<double>(mRdErrorStd), g.mTransStd),
                         -1);
  mRDGrid.finalizeInit(*this);
  // The table keeps its harmonics: tied to the grid size it could be narrower than the
  // partials the vocal-tract fits read.
  if (residualMethod > 0) setResidualMethod(static_cast<ResidualMethodE>(intOf(residualMethod)), 0);
  // Needs the finished grid, since it evaluates the model at mRDGrid.mValues.
  createTable();

  float const s = mWD2I0 + mWD2I1 + mWD2I2;
  // Guards the divisions below, which scale the weights to a sum of one: 1, 2, 1 become 0.25, 0.5,
  // 0.25.
  if (!(s > 0) || !std::isfinite(s))
    throw ParameterError(kEnvWhere,
                         CreateMessageString(text, "part algo sum of weigts mWD2I0 + mWD2I1 + mWD2I2  (%g + %g + %g) = %g < 0",
                                             static_cast<double>(mWD2I0), static_cast<double>(mWD2I1),
                                             static_cast<double>(mWD2I2), static_cast<double>(s)),
                         -1);
  mWD2I0 /= s;
  mWD2I1 /= s;
  mWD2I2 /= s;
  // Set last, so a throw above does not mark the estimator as initialized.
  mlInitialized = true;
}

// Shortens L harmonics so that the transform of twice that length is a power of two, provided more
// than the used partials remain. L = 20 gives F = 38 and m = 32: with 5 used the result is 16,
// with 16 used 32 > 32 fails and 20 stays. A cut result is at least 8.
int EstimRdData::cutHarmonicCount(int L, int used) {
  int const F = 2 * L - 2;
  // For L of 1 or less the logarithm below would get zero or a negative number.
  if (F < 1) return L;
  int const m = static_cast<int>(std::exp2(std::floor(std::log2(static_cast<float>(F)))));
  // m < 2 L: more than L partials used compare as L does
  return m < F && m > std::max(8, 2 * std::min(used, L)) ? m / 2 : L;
}

void EstimRdData::setSize(int frameSize) {
  int const bins = frameSize / 2 + 1;
  // Capacity for the largest spectrum of this frame size, reserved ahead so that per-frame work
  // need not grow these vectors.
  for (LorvekVector<cplx<float>>* v : {&mModelSpec, &mHarmonics, &mResidual, &mMinPhaseResidual, &mMinPhaseLogAmp,
                                       &mMinPhaseFolded, &mArmaPartials, &mArmaModelP1, &mArmaModelP2, &mArmaModelPZ})
    v->reserve(bins + 1);
  for (LorvekVector<float>* v : {&mResidualPhase, &mMinPhaseCepstrum, &mArmaPartialAmps, &mArmaPartialFreqs,
                                 &mArmaErrorWeights, &mWFreqs, &mWFreqs2, &mInvWFreqs})
    v->reserve(2 * bins + 2);
  mHarmonicsEstimator.reserve(bins);

  // Every residual transform a frame of this size can need, for every count of partials used.
  int const uLow = std::max(0, std::min(mOptimMinPart, mOptimMaxPart)), uHigh = std::max(uLow, mOptimMaxPart);
  for (int L = 2; L <= bins + 1; ++L) {
    // The cut only shortens for few partials used: the fewest and the most give every size.
    for (int u : {uLow, uHigh}) {
      // For L = 20 this is 32 with 5 partials used and 40 with 16. Lengths already planned are
      // kept, so a repeated setSize adds just the missing ones.
      int const M = 2 * cutHarmonicCount(L, u);
      if (minPhasePlans(M)) continue;
      fft_list_s* cache = lf_create_cache();
      if (!libfft::fft_plan_prepare<float>(M, false, cache)) {
        // A length that cannot be planned gets no entry, and minPhasePlans then returns null for
        // it.
        lf_free_cache(cache);
        continue;
      }
      mMinPhasePlans.emplace_back(M, cache);
    }
  }

  int const G = mRDGrid.mSize;
  mViterbiScores.reserve(G);
  mViterbiPrevScores.reserve(G);
  mRdSequence.reserve(kReservedRunFrames);
  // Needs an empty queue, because the clear at the end would drop frames still waiting in a run.
  if (mlViterbi && G > 0 && mLogProbsQueue.empty()) {
    // A run's worth of records with their vectors, waiting as spare nodes.
    for (int k = mLogProbsQueue.spare(); k < kReservedRunFrames; ++k) {
      LogProbsElemType e;
      e.mLogProbs.resize(G);
      mLogProbsQueue.push_back(e);
      LorvekVectorDC<int> b(G);
      mBackPtrQueue.push_back(b);
      mTimeQueue.push_back(0.0);
    }
    // The three queues hold one entry per frame in step, so they are filled and cleared together.
    mLogProbsQueue.clear();
    mBackPtrQueue.clear();
    mTimeQueue.clear();
  }
}

// Linear search by transform length. The cache returned stays owned by the estimator; null means
// that no plan of this length exists.
fft_list_s* EstimRdData::minPhasePlans(int n) const {
  for (auto const& p : mMinPhasePlans)
    if (p.first == n) return p.second;
  return nullptr;
}

void EstimRdData::print() const {
  static char const* const kScheme[] = {"(Sl/Sl-) / (G/Gl-)", "(Sl/Gl) / (Sl/Gl)-"};
  int const r = mResidualMethod;
  // The method number encodes two choices: odd or even picks the scheme, while 1 and 2 against 3
  // and 4 pick the error measure. Method 2 thus prints the second scheme with MSP2DI.
  char const* scheme = r >= 1 && r <= 4 ? kScheme[(r + 1) % 2] : "unknown";
  char const* error = r == 1 || r == 2 ? "MSP2DI" : r == 3 || r == 4 ? "regression" : "unknown";
  ComplexParamMess("Glottic Puls Estimator :");
  ComplexParamMess("  Residual Method :  %s scheme with %s", scheme, error);
  if (r == 1 || r == 2)
    ComplexParamMess("  Weights D2I0/D2I1/D2I2 :  %g/%g/%g", static_cast<double>(mWD2I0), static_cast<double>(mWD2I1),
                     static_cast<double>(mWD2I2));
  ComplexParamMess("  Optimization :  %s", mOptimMethod == eOptimGrid ? "Grid" : mOptimMethod == eOptimBrent ? "Brent" : "unknown");
  ComplexParamMess("  RdMin :  %g", mRDGrid.mMin);
  ComplexParamMess("  RdMax :  %g", mRDGrid.mMax);
  ComplexParamMess("  RdTol :  %g", mRDGrid.mStep);
  ComplexParamMess("  model max part :  %d", mModelMaxPart);
  ComplexParamMess("  Voiced from VUF :  %d", mlVoicedFromVUF ? 1 : 0);
  ComplexParamMess("  RD range connect 1.8476 :  %d", mlRdConnectLow ? 1 : 0);
  ComplexParamMess("  PreRemLips :  %d", mlPreremoveLipsRadiation ? 1 : 0);
  if (mlViterbi) {
    ComplexParamMess("  Viterbi Smoothing :  On");
    ComplexParamMess("    rd error std :  %f", static_cast<double>(mRdErrorStd));
    ComplexParamMess("    rd trans std :  %f", mRDGrid.mTransStd);
  } else {
    ComplexParamMess("  Viterbi Smoothing :  Off");
    // Replacement is reported just when smoothing is off; a time difference of 0 means it is off
    // as well.
    if (mReplaceTimeDiff > 0) {
      ComplexParamMess("  Replace unreliable: On ");
      ComplexParamMess("    replacement time diff :  %f", mReplaceTimeDiff);
    } else {
      ComplexParamMess("  Replace unreliable: Off ");
    }
  }
  // The same split as in initParams: the formant grid settings for these two methods, the
  // frequency and partial limits for the others.
  if (mOptimMethod == eOptimArma || mOptimMethod == eOptimFormant) {
    ComplexParamMess("P1-P2-Z VTF grid search parameters");
    ComplexParamMess("  model P steps       :  %d", mArmaPSteps);
    ComplexParamMess("  model P1 freq range :  %g-%g", static_cast<double>(mArmaP1MinFreq), static_cast<double>(mArmaP1MaxFreq));
    ComplexParamMess("  model P2 freq range :  %g-%g", static_cast<double>(mArmaP2MinFreq), static_cast<double>(mArmaP2MaxFreq));
    ComplexParamMess("  model P1-P2 min fdist :  %g", static_cast<double>(mArmaP1P2MinDist));
    ComplexParamMess("  model Q steps       :  %d", mArmaQSteps);
    ComplexParamMess("  model Q  range      :  %g-%g", static_cast<double>(mArmaQMin), static_cast<double>(mArmaQMax));
  } else {
    ComplexParamMess("MSPD2IX  parameters");
    ComplexParamMess("  model max freq :  %g", static_cast<double>(mModelMaxFreq));
    ComplexParamMess("  optim min part :  %d", mOptimMinPart);
    ComplexParamMess("  optim max part :  %d", mOptimMaxPart);
    ComplexParamMess("  optim max part from VUF :  %d", mlOptimMaxPartFromVUF ? 1 : 0);
  }
}

}  // namespace qln_internal
QLN_END_NAMESPACE
