// The internal interface: qlninit with its pre-roll, process feeding the input rings and
// running part 0, output, draining to the end, shut-down, levels and the constant setters.
#include "qln/core/EngineInterface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <vector>

#include "qln/core/ErrorStore.h"
#include "qln/core/Globals.h"
#include "qln/core/Module_Patch.h"
#include "qln/core/PartPatch.h"
#include "qln/core/QLNFloatingPointMode.h"
#include "qln/core/QLNLibrary.h"
#include "qln/core/QLNmain.h"
#include "qln/foundations/QLNError.h"
#include "qln/foundations/QLNMessages.h"
#include "qln/modules/module/RunStatus.h"

QLN_BEGIN_NAMESPACE

namespace {

Globals& instanceOf(P_handle* h) { return *static_cast<Globals*>(h); }

int availableFrames(P_handle const& g) { return g.mOutBuffer.available(); }

int outputLevel(P_handle& g) { return g.mDataOutput ? g.mOutRecords.size() : availableFrames(g); }

// A repositioning request is for the step that follows it: once a step has run, it is gone.
void consumeRequests(Globals& g) { g.mRepositionRequested[0] = g.mRepositionRequested[1] = false; }

// Part 0 stepped until it leaves a status other than ISACTIV; returns that status.
int32_t runPart0(Globals& g) {
  if (g.mParts.empty()) return ISEOF;
  PartPatch& part = g.mParts.front();
  do {
    part.run(1);
    consumeRequests(g);
  } while (part.mStatus == ISACTIV);
  return part.mStatus;
}

// Advances ring i's write index over `samples` samples that are already in the ring.
void advanceRing(P_handle& g, int i, long long samples) {
  long long const L = static_cast<long long>(g.mInputRing[i].size());
  if (L == 0) return;
  long long at = g.mRingWritePos[i] + samples;
  g.mRingWraps[i] += static_cast<int32_t>(at / L);
  g.mRingWritePos[i] = static_cast<int32_t>(at % L);
}

void setPreroll(P_handle& g, bool on) {
  for (int i = 0; i < 2; ++i)
    if (g.mInputActive[i] && !g.mFrameMode[i]) g.mPrerollActive[i] = on;
}

enum class Preroll { kDone, kEndOfInput };

// Fills the output with the response to the silence that the fresh rings hold.
Preroll preroll(Globals& g, int prerollFrames) {
  setPreroll(g, true);
  for (int i = 0; i < 2; ++i)
    if (g.mInputActive[i]) ++g.mRingWraps[i];  // the ring of zeros counts as written once
  if (runPart0(g) == ISEOF) return Preroll::kEndOfInput;
  while (!g.mDataOutput && availableFrames(g) < prerollFrames) {
    int const before = availableFrames(g);
    bool fed = false;
    for (int i = 0; i < 2; ++i) {
      if (!g.mInputActive[i]) continue;
      int const need = std::max(0, g.mRequiredFrames[i]);
      advanceRing(g, i, static_cast<long long>(g.mNumChannels) * need);
      fed = fed || need > 0;
      g.mRequiredFrames[i] = 0;
    }
    if (runPart0(g) == ISEOF) return Preroll::kEndOfInput;
    // A chain that asks for nothing and gives nothing would never fill the output.
    if (!fed && availableFrames(g) == before) break;
  }
  setPreroll(g, false);
  return Preroll::kDone;
}

// Stores samples of one input into its ring as the input asks for them; returns the
// samples taken from `in`.
template <class IN>
int feedInput(P_handle& g, int i, IN* in, int used, int total) {
  std::vector<float>& ring = g.mInputRing[i];
  int const L = static_cast<int>(ring.size());
  int const C = g.mNumChannels;
  if (L == 0 || C <= 0) return 0;
  if (g.mFrameMode[i]) {
    // Each block fills the whole ring; a shorter block is zero-filled, never read past.
    int const n = std::min(L, total - used);
    for (int k = 0; k < n; ++k) ring[k] = in ? static_cast<float>(in[used + k]) : 0.0f;
    std::fill(ring.begin() + n, ring.end(), 0.0f);
    g.mRequiredFrames[i] = 0;
    return n;
  }
  int k = C * std::max(0, g.mRequiredFrames[i]);
  int const start = used;
  int& at = g.mRingWritePos[i];
  while (used < total && k > 0) {
    int const run = std::min({total - used, k, L - at});
    if (in)
      for (int s = 0; s < run; ++s) ring[at + s] = static_cast<float>(in[used + s]);
    else
      std::fill_n(ring.begin() + at, run, 0.0f);
    at += run;
    used += run;
    k -= run;
    if (at == L) {
      at = 0;
      ++g.mRingWraps[i];
    }
  }
  g.mRequiredFrames[i] = k / C;
  return used - start;
}

// A block of the output buffer holds one host read; beyond this a block is no longer a
// read but memory the handle never fills in one step, and an empty block would never fill.
constexpr long long kMaxOutBufferSamples = 1LL << 22;

void checkOutputBuffer(int frames, int channels) {
  long long const samples = static_cast<long long>(frames) * std::max(1, channels);
  if (frames >= 1 && samples <= kMaxOutBufferSamples) return;
  char text[200];
  std::snprintf(text, sizeof text,
                "an output buffer of %d frames of %d channels is outside 1 .. %lld samples", frames,
                std::max(1, channels), kMaxOutBufferSamples);
  throw ParameterError("qlninit::", text, -1);
}

}  // namespace

bool qlninit(int argc, char const* const* argv, P_handle** handle, int outBufferFrames, int prerollFrames, int* delay) {
  initLibrary(false);
  qln_internal::QLNFloatingPointMode const guard("qlninit");
  if (delay) *delay = 0;
  if (!handle) {
    setErrorMessage("qlninit: no place for the handle was given");
    return true;
  }
  *handle = nullptr;

  Globals* g = nullptr;
  try {
    g = QLNmain(argc, argv, false, nullptr, 0, "");
    // The parser stopped for help or information: say so rather than leave an old text.
    if (!g) setErrorMessage(LookupMessage("qln:noinstance"));
  } catch (std::exception const& e) {
    storeErrorMessage(e);
    return true;
  } catch (...) {
    setErrorMessage("qlninit: unknown failure");
    return true;
  }
  if (!g) return true;

  try {
    if (g->mInterfaceMode && !g->mDataOutput && g->mOutBuffer.mBlocks.empty() && g->mOutBuffer.mBlocks.spare() == 0) {
      checkOutputBuffer(outBufferFrames, g->mNumChannels);
      g->mOutBuffer.initBuffers(outBufferFrames, g->mNumChannels);
      // Here, in the caller's set-up thread, rather than in the first process calls.
      g->mOutBuffer.makeBlocks(outBufferFrames);
      double const in = g->mSampleRateIn, out = g->mSampleRateOut;
      g->mOutBuffer.coverCalls(g->mCanal[0].mStepSamples, in > 0 && out > in ? out / in : 1.0);
      g->mRangeCovers.push_back(&g->mOutBuffer);
    }
    bool const prerolled = g->mInterfaceMode && prerollFrames > 0 && !g->mDataOutput;
    if (prerolled && preroll(*g, prerollFrames) == Preroll::kEndOfInput) {
      setPreroll(*g, false);
      g->mEndOfInput = true;
      setErrorMessage(LookupMessage("qln:prerolleof"));
      release_instance(g);
      return true;
    }
    if (delay) *delay = prerolled ? static_cast<int>(g->mWritePos - g->mReadPos) : 0;
    *handle = g;
    return false;
  } catch (std::exception const& e) {
    storeErrorMessage(e);
  } catch (...) {
    setErrorMessage("qlninit: unknown failure");
  }
  if (delay) *delay = 0;
  release_instance(g);
  return true;
}

template <class IN1, class IN2>
int process(P_handle* h, IN1* in, int inFrames, IN2* in2, int inFrames2) {
  if (!h) return -1;
  qln_internal::QLNFloatingPointMode const guard("process(P_handle *ph,INTYPE1* in, int inFrames, INTYPE2* in2, int inFrames2 )");
  Globals& g = instanceOf(h);
  try {
    g.mNewData[0] = g.mNewData[1] = false;
    g.mWritePos += std::max(0, inFrames);
    int const total0 = std::max(0, inFrames) * g.mNumChannels;
    int const total1 = std::max(0, inFrames2) * g.mNumChannels;
    for (int32_t& r : g.mRequiredFrames) r = std::max(0, r);
    auto nothingRequired = [&] { return g.mRequiredFrames[0] <= 0 && g.mRequiredFrames[1] <= 0; };
    if (total0 == 0) {
      if (total1 == 0 && nothingRequired()) runPart0(g);
      return outputLevel(g);
    }
    int used0 = 0, used1 = 0;
    while (used0 < total0) {
      if (total1 > 0 && used1 >= total1) break;
      int const taken0 = g.mInputActive[0] ? feedInput(g, 0, in, used0, total0) : 0;
      int const taken1 = total1 > 0 && g.mInputActive[1] ? feedInput(g, 1, in2, used1, total1) : 0;
      used0 += taken0;
      used1 += taken1;
      int const taken = taken0 + taken1;
      if (!nothingRequired()) {
        // What is still required can come from no block given here (an inactive input,
        // or input 1 without a block of its own): return rather than wait.
        if (taken == 0) break;
        continue;
      }
      int64_t const outBefore = g.mReadPos;
      int const levelBefore = outputLevel(g);
      int32_t const status = runPart0(g);
      // A pass that took nothing, asks for nothing and gave nothing would repeat for ever
      // (an inactive input, a chain at its end): the rest of the block is not wanted.
      bool const progressed = taken > 0 || !nothingRequired() || g.mReadPos != outBefore || outputLevel(g) != levelBefore;
      if (!progressed || status == ISEOF) break;
    }
    return outputLevel(g);
  } catch (std::exception const& e) {
    storeErrorMessage(e);
  } catch (...) {
  }
  return -1;
}

template int process<float const, float const>(P_handle*, float const*, int, float const*, int);

namespace {

template <class IN>
int processFrameOf(P_handle* h, IN const* in, int frames, double time, float scale) {
  if (!h) return -1;
  qln_internal::QLNFloatingPointMode const guard("processFrame");
  Globals& g = instanceOf(h);
  try {
    std::vector<float>& ring = g.mInputRing[0];
    if (!g.mInputActive[0] || frames <= 0 || static_cast<size_t>(frames) * std::max(1, g.mNumChannels) != ring.size()) {
      setErrorMessage("processFrame called with wrong frame size");
      return -1;
    }
    // A position the channels cannot hold would stay with them for every later step.
    double const pos = time * g.mSampleRateIn;
    if (!std::isfinite(pos) || std::fabs(pos) >= 0x1p62) {
      setErrorMessage("processFrame called with a time out of range");
      return -1;
    }
    for (size_t k = 0; k < ring.size(); ++k) ring[k] = in ? static_cast<float>(in[k]) * scale : 0.0f;
    // The input channels read their window out of the block, at a position set from the time.
    g.mRepositionRequested[0] = true;
    g.mRepositionFramePos[0] = pos;
    g.mFrameMode[0] = true;
    struct Restore {
      bool& on;
      ~Restore() { on = false; }
    } const restore{g.mFrameMode[0]};
    runPart0(g);
    g.mRequiredFrames[0] = 0;
    return outputLevel(g);
  } catch (std::exception const& e) {
    storeErrorMessage(e);
  } catch (...) {
  }
  return -1;
}

}  // namespace

int processFrame(P_handle* h, float const* in, int frames, double time) {
  return processFrameOf(h, in, frames, time, 1.0f);
}

int processFrame(P_handle* h, short const* in, int frames, double time) {
  return processFrameOf(h, in, frames, time, 1.0f / 32767.0f);
}

template <class OTYPE>
int getOutput(P_handle* h, OTYPE* out, int frames, int* level) {
  if (!h || frames < 0) return 0;
  qln_internal::QLNFloatingPointMode const guard(" int getOutput(P_handle *ph, OTYPE* out, int obuf_frames, int *obuflevel)");
  int const n = h->mOutBuffer.getData(out, frames);
  if (level) *level = availableFrames(*h);
  return n;
}

template int getOutput<float>(P_handle*, float*, int, int*);
template int getOutput<short>(P_handle*, short*, int, int*);

int processToEOF(P_handle* h, int) {
  if (!h) return 0;
  qln_internal::QLNFloatingPointMode const guard("processToEOF");
  Globals& g = instanceOf(h);
  try {
    g.mEndOfInput = true;
    if (g.mParts.empty()) return outputLevel(g);
    PartPatch& part = g.mParts.front();
    while (part.mStatus != ISEOF && part.mStatus != ISSKIP) {
      part.run(1);
      consumeRequests(g);
      if (g.mDataOutput ? g.mOutRecords.size() > 0 : availableFrames(g) > 0) break;
    }
    return outputLevel(g);
  } catch (std::exception const& e) {
    storeErrorMessage(e);
  } catch (...) {
  }
  return -1;
}

void shutdown(P_handle* h) {
  if (!h) return;
  qln_internal::QLNFloatingPointMode const guard("shutdown");
  Globals* g = static_cast<Globals*>(h);
  try {
    g->mStopRequest = true;
    for (int n = processToEOF(g); n > 0; n = processToEOF(g)) {
      if (g->mDataOutput)
        g->mOutRecords.clear();
      else
        g->mOutBuffer.skipData(n);
    }
  } catch (std::exception const& e) {
    storeErrorMessage(e);
  } catch (...) {
  }
  try {
    release_instance(g);
  } catch (std::exception const& e) {
    storeErrorMessage(e);
  } catch (...) {
  }
}

int getOBufLevel(P_handle* h) { return h ? outputLevel(*h) : 0; }

int getRequiredFrames(P_handle* h, int input) {
  if (!h || input < 0 || input > 1 || !h->mInputActive[input]) return 0;
  return std::max(0, h->mRequiredFrames[input]);
}

int getCurrDelay(P_handle* h) { return h ? static_cast<int>(h->mWritePos - h->mReadPos) : 0; }

namespace {
// The function becomes the single point (0, value) unless it already has that value at 0.
void setConstant(BPF& f, double value) {
  if (!f.empty() && f.valueAt(0.0, false) == value) return;  // NaN compares unequal: rewritten
  f.clear();
  f.push_back(0.0, value);
}
}  // namespace

void set_const_transpose(P_handle* h, double transposition, double keepEnvTransposition) {
  if (!h) return;
  Globals& g = instanceOf(h);
  setConstant(g.mBreakPoints[BPT_TRANS], transposition + keepEnvTransposition);
  setConstant(g.mBreakPoints[BPT_TRANSKE], keepEnvTransposition);
}

void set_const_dilate(P_handle* h, double stretch) {
  if (!h) return;
  setConstant(instanceOf(h).mBreakPoints[BPT_DILATION], stretch);
}

QLN_END_NAMESPACE
