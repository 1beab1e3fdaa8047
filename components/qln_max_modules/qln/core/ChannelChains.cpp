// The chain of every channel, module by module in a fixed order: input channel, raw FFT
// front module and analysis, filters, the second input's chain and its mixer, synthesis,
// amplitude module, resampler, output channel; thread connectors where the limit allows.
#include "qln/core/ChannelChains.h"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>

#include "qln/core/AbsentModules.h"
#include "qln/core/Globals.h"
#include "qln/core/Module_Patch.h"
#include "qln/core/ThreadConnect.h"
#include "qln/foundations/ModuleTypes.h"
#include "qln/foundations/QLNMessages.h"
#include "qln/modules/analyse/f0/f0_factory.h"
#include "qln/modules/analyse/fft/Fft_Module.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/analyse/lpc/lpc_factory.h"
#include "qln/modules/analyse/tenv/tenv_factory.h"
#include "qln/modules/frames/DataFrame.h"
#include "qln/modules/icanal/Canal_Num_Mem.h"
#include "qln/modules/icanal/Module_Canal_Base.h"
#include "qln/modules/icanal/icanal_factories.h"
#include "qln/modules/mixer/mixer_factories.h"
#include "qln/modules/module/Module_Analyseur.h"
#include "qln/modules/ocanal/Ocanal_Mem.h"
#include "qln/modules/ocanal/ocanal_factories.h"
#include "qln/modules/resample/Module_Resampler.h"
#include "qln/modules/synthese/synthetiseur_factory.h"

// Turns an instance's settings into one patch per channel and appends the patches to mPatches.
// ChainBuilder starts a patch with its head module, points mCurrentPatch at it and lets its
// helpers push the rest, so the order of the helper calls decides the order of the modules.
// mThreads, mF0 and mBackward are set by early steps and read by later ones, while mSecond and
// mShared carry the second input's chain from one channel to the next. Unknown analysis, filter,
// mixer or amplitude types end the build by throwing, as do the factories of AbsentModules.h.
QLN_BEGIN_NAMESPACE

namespace {

bool isOneOf(int code, std::initializer_list<int> codes) { return std::find(codes.begin(), codes.end(), code) != codes.end(); }

// Relies on the order of the enumeration: a kind added between eBande and eComgab counts as a
// transfer filter without any change here, one added elsewhere does not.
bool isTransferFilter(int code) { return (code >= eBande && code <= eComgab) || code == eEnvscal || code == eVconv; }

// The FFT analysis's factory hands out its shell type; the other analyses' give modules.
Module* fftAnalysis(ParametresAnalyseur* params, Globals* g, int channel, int input) {
  return new_fft(params, g, channel, input);
}

// Being noreturn, it may end a function that has to return a module, or the default of a switch
// that picks a factory, without a dummy value after it.
[[noreturn]] void refuse(char const* key) { throw ParameterError("QLNmain::", LookupMessage(key), -1); }

struct ReleasePatch {
  void operator()(Module_Patch* p) const { delete p; }
};
using PatchHolder = std::unique_ptr<Module_Patch, ReleasePatch>;

// Holds the state of one build. The members describing a channel are reset or set again as
// channels are built, so the helpers depend on being called in the order that buildChannel() uses.
class ChainBuilder {
 public:
  explicit ChainBuilder(Globals* g) : g(*g) {}

  void build() {
    for (int i = 0; i < g.mNumChannels; ++i) buildChannel(i);
    mSecond.reset();
    // Channels that recorded no analysis get a null entry, so the table has exactly one entry per
    // channel.
    g.mChannelAnalyses[0].resize(g.mNumChannels, nullptr);
    if (g.flag.mFlagInput2) {
      ParametresCanal const& c1 = g.mCanal[1];
      // A selected channel counts as 1, otherwise the input's own count is used, and a count of 0
      // stands for the instance's number. The result is capped: a count of 4 with 2 channels gives
      // 2 entries.
      int n = c1.mChanSelected ? 1 : c1.mChannelCount != 0 ? c1.mChannelCount : g.mNumChannels;
      g.mChannelAnalyses[1].resize(std::min(n, g.mNumChannels), nullptr);
    }
  }

 private:
  // Connectors are never placed while the host feeds an input: such an instance has one part.
  bool streaming() const { return (g.mInputActive[0] || g.mInputActive[1]) && g.mInterfaceMode; }

  void push(Module* m) { push_module(g.mCurrentPatch, m); }

  void pushConnector(int channel) {
    // A connector cuts the chain in two, so the count of parts grows by one and later limit tests
    // see it.
    ++mThreads;
    push(new_threadconnector(&g, channel, 0));
  }

  void buildChannel(int i) {
    ParametresCanal& c0 = g.mCanal[0];
    // When one channel is kept out of several, the others still get a head and an output but no
    // analysis, filters, mixer or synthesis.
    bool const selected = !c0.mKeepChannels || i == c0.mChannelSel;
    mThreads = 1;
    mF0 = false;

    // mNoAnalysis sends even a data input through the sound head.
    bool const soundInput = !g.flag.mIsData || g.mNoAnalysis;
    g.mCurrentPatch = new_patch(soundInput ? soundHead(i, 0) : dataHead(i));
    if (soundInput) {
      // Must come before filters(), which hands mBackward to the filter factories.
      askDirection(g.mCurrentPatch, "QLNmain", "Canal can");
      c0.mSourceStr = c0.mSourceName;
      if (selected) analysis(i);
    }
    if (selected) {
      if (!g.mFilters[0].empty() || g.flag.mFlagInput2) {
        // Leaves room for parts that later steps may want, one more when a resampler follows. With
        // a limit of 4 and one part so far, 2 < 3 places the connector; with the resampler 3 < 3
        // does not.
        int const threshold = g.flag.mFlagTrans ? 3 : 2;
        if (threshold < g.mParams.mNumThreadLimit - mThreads && !streaming()) pushConnector(i);
      }
      filters(g.mCurrentPatch, 0, i);
    }
    // Runs for unselected channels too, because the second chain is built and compared with the
    // first input there as well; only the mixing is left out. It follows the first input's filters
    // because its own head may overwrite mBackward.
    if (g.flag.mFlagInput2) secondInput(i, selected);
    if (selected) synthesis(i);
    output(i);
    if (g.flag.mVerbose) print_patch(g.mCurrentPatch);
    g.mPatches.push_back(g.mCurrentPatch);
    g.mCurrentPatch = nullptr;
  }

  Module* soundHead(int i, int input) {
    ParametresCanal* const c = &g.mCanal[input];
    // Spectral data kinds 1 and 2 apply to input 0 only and win over the read mode, which is not
    // looked at in that case.
    if (input == 0 && (g.flag.mInputDataKind == 1 || g.flag.mInputDataKind == 2)) return new_canal_specdata(&g, i, 0, c);
    if (c->mReadMode == "num-num") return new_canal_num_num(&g, c, i, input);
    if (c->mReadMode == "num-pos") return new_canal_num_pos(&g, c, i, input);
    if (c->mReadMode == "num-mem") return new_canal_num_mem(&g, c, i, input);
    refuse(input == 0 ? "qln:badchantype1" : "qln:badchantype2");
  }

  Module* dataHead(int i) {
    ParametresCanal* const c = &g.mCanal[0];
    if (g.flag.mInputDataKind == 3) return new_canal_analysisdata(&g, i, 0, c);
    if (c->mSourceName == "-") return new_canal_data_mem(&g, c, &g.mAnalyse[0], i, 0);
    Module_Canal_Base* out = nullptr;
    return new_canal_data(&g, c, &g.mAnalyse[0], &out, i, 0);
  }

  void askDirection(Module_Patch* patch, char const* where, char const* what) {
    // matchesType() has to confirm the kind first, since static_cast itself checks nothing; a null
    // answer becomes an InternalError before is_forward() is called.
    auto* const canal = static_cast<Module_Canal_Base*>(patch->module(0)->matchesType(Module_Canal_Base::mCanalBaseID));
    if (!canal) {
      std::string text;
      throw InternalError("QLNmain::", CreateMessageString(text, LookupMessage("general:dynamiccast"), where, what), -1);
    }
    mBackward = !canal->is_forward();
  }

  // Checks the data output format an analysis writes, then records it.
  void claimFormat(int format, std::string const& anaType) {
    // 0 means that no format is chosen yet. An analysis that writes 5 records 5 on the first
    // channel and passes on the next, where 5 is already there; a 1 set beforehand makes it throw.
    if (g.mDataOutFormat != 0 && g.mDataOutFormat != format) {
      std::string text;
      throw ParameterError(
          "QLNMain::",
          CreateMessageString(text, "inconsistent output format selected for -A%s, check your -O flags", anaType.c_str()),
          -1);
    }
    g.mDataOutFormat = format;
  }

  void analysis(int i) {
    ParametresAnalyseur& a = g.mAnalyse[0];
    int const code = chainetocode(a.mAnaType);
    // These analyses need the raw FFT module in front of them. The LPC codes 260, 269, 276 and 285
    // and the formant code 261 are not in the list and get it only when mRawFftMode asks for it.
    bool const framed = isOneOf(code, {256, 257, 258, 259, 262, 263, 264, 265, 266, 267, 268, 273, 274, 283});
    if ((g.mRawFftMode[0] != 0 || (a.mAnaOn && framed)) && g.flag.mInputDataKind != 1) {
      push(new_raw_fft(&g, i, 0, a, g.flag.mInputDataKind == 2));
      bool consider = true;
      // The connector needs a limit above the threshold: 2 is enough for analysis alone, 3 once a
      // resampler or synthesis is present. With synthesis it is also considered only for shape
      // invariance, voicing estimation or a remix.
      int threshold = g.flag.mFlagTrans ? 2 : 1;
      if (g.flag.mSynthesis) {
        threshold = 2;
        consider = g.mParams.mShape != 0 || g.mVufEstimation || !a.mVuRemix.empty();
      }
      if (consider && threshold < g.mParams.mNumThreadLimit && !streaming()) {
        // Set rather than incremented: this is the first place in a channel where a connector can
        // go, so the count was 1.
        mThreads = 2;
        push(new_threadconnector(&g, i, 0));
      }
    }
    // The raw FFT module may already be in the chain at this point, since mRawFftMode can ask for
    // it without an analysis.
    if (!a.mAnaOn) return;
    ParametresAnalyseur* const p = &a;
    // The format is claimed before the factory runs, so a clash with the selected output is
    // reported first and no module is made.
    auto with = [&](int format, Module* (*factory)(ParametresAnalyseur*, Globals*, int, int)) {
      claimFormat(format, a.mAnaType);
      push(factory(p, &g, i, 0));
    };
    switch (code) {
      case 256:
        // Unlike claimFormat(), this accepts a format that is already set: the FFT analysis fills
        // in 1 only when none was chosen and leaves, say, 2 or 3 as it is.
        if (g.mDataOutFormat == 0) g.mDataOutFormat = 1;
        push(new_fft(p, &g, i, 0));
        break;
      case 257: case 273: with(1, new_ced); break;
      case 258: with(5, new_f0); mF0 = true; break;
      case 259: with(6, new_formant_ced); break;
      case 260: case 269: case 276: case 285: with(1, new_lpc); break;
      case 261: with(6, new_formant); break;
      case 262: with(1, new_freeze); break;
      case 263: with(4, new_mask); break;
      case 264: with(1, new_newfreeze); break;
      case 265: with(3, new_pic); break;
      case 266: with(1, new_reass_fft); break;
      case 267: case 283: with(1, new_tenv); break;
      case 268: with(6, new_formant_tenv); break;
      case 274: with(5, new_f0p); mF0 = true; break;
      // Accepted, but places no analysis module.
      case 2560: break;
      default: refuse("qln:badanaltype1");
    }
  }

  // The filters of one input into `patch`: clipping, denoising and subtraction first, then
  // the transfer filters in list order, then the frequency shifts.
  void filters(Module_Patch* patch, int input, int i) {
    std::vector<ParametresFiltre>& list = g.mFilters[input];
    // A reference to the instance's own mode, so a change made below stays in force for the
    // channels built later.
    int32_t& combine = input == 0 ? g.mFCombineMode : g.mfCombineMode;
    // The whole list is checked before the first module is pushed. Input 1 takes transfer filters,
    // clipping, denoising and frequency shifts, and refuses other kinds.
    if (input == 1) {
      for (ParametresFiltre const& f : list) {
        int const code = chainetocode(f.mFilterType);
        if (!isTransferFilter(code) && code != eClip && code != eDenoise && code != eFshift) refuse("qln:badfiltertype2");
      }
    }
    for (ParametresFiltre& f : list) {
      int const code = chainetocode(f.mFilterType);
      if (code == eClip) push_module(patch, new_clipping(&f, mBackward, &g, i, input));
      else if (code == eDenoise) push_module(patch, new_denoise(&f, mBackward, &g, i, input));
      else if (code == eSub) push_module(patch, new_subtract(&f, mBackward, &g, i, input));
      else if (code < eBande || code > eVconv) refuse("qln:badfiltertype1");
    }
    // A position in the whole list, not among the transfer filters: with transfer filters at 1 and
    // 3, last is 3 and only that one is told that it ends the transfer.
    std::size_t last = 0;
    for (std::size_t k = 0; k < list.size(); ++k)
      if (isTransferFilter(chainetocode(list[k].mFilterType))) last = k;
    for (std::size_t k = 0; k < list.size(); ++k) {
      int const code = chainetocode(list[k].mFilterType);
      if (!isTransferFilter(code)) continue;
      if (code != eAr && code != eSurface && code != eComgab && last == 0) combine = eCombineSingle;
      auto* const factory = transferFactory(code);
      push_module(patch, factory(&list[k], g.mApTransfers[input], g.mApTransferFlag[input], k == last,
                                 static_cast<Combine_Mode>(combine), mBackward, &g, i, input));
    }
    for (ParametresFiltre& f : list)
      if (chainetocode(f.mFilterType) == eFshift) push_module(patch, new_fshift(&f, mBackward, &g, i, input));
  }

  using TransferFactory = Module* (*)(ParametresFiltre*, std::vector<APTransfer>&, bool&, bool, Combine_Mode, bool,
                                      Globals*, int, int);
  static TransferFactory transferFactory(int code) {
    switch (code) {
      case eBande: return new_bande;
      case eGabarit: return new_gabarit;
      case eHarmony: return new_harmony;
      case eBreakpt: return new_breakpt;
      case eAr: return new_ar;
      case eSurface: return new_surface;
      case eFifof: return new_fifof;
      case eFof: return new_fof;
      case eComgab: return new_comgab;
      case eEnvscal: return new_envscal;
      // Reached by eVconv. The caller lets only isTransferFilter() codes through, so a new
      // transfer kind without its own case would also end up here.
      default: return new_vconv;
    }
  }

  void secondInput(int i, bool selected) {
    ParametresCanal& c1 = g.mCanal[1];
    ParametresAnalyseur& a1 = g.mAnalyse[1];
    // An earlier channel may have left its chain here; it is then used again, and neither the head
    // nor the analysis nor the filters are built a second time.
    if (!mSecond) {
      if (!g.flag.mIsData2) {
        mSecond.reset(new_patch(soundHead(i, 1)));
        askDirection(mSecond.get(), "QLNmain::sPatch", "Canal scan ");
        int const code = chainetocode(a1.mAnaType);
        // The list is shorter than the one for input 0: f0 and formant analyses have no factory
        // below and are refused as a second input.
        if (g.mRawFftMode[1] != 0 || isOneOf(code, {256, 257, 262, 263, 264, 265, 267, 273, 283}))
          push_module(mSecond.get(), new_raw_fft(&g, i, 1, a1, false));
        Module* (*factory)(ParametresAnalyseur*, Globals*, int, int) = nullptr;
        switch (code) {
          case 256: factory = fftAnalysis; break;
          case 257: case 273: factory = new_ced; break;
          case 260: case 269: case 276: case 285: factory = new_lpc; break;
          case 262: factory = new_freeze; break;
          case 263: factory = new_mask; break;
          case 264: factory = new_newfreeze; break;
          case 265: factory = new_pic; break;
          case 267: case 283: factory = new_tenv; break;
          default: refuse("qln:badanaltype2");
        }
        push_module(mSecond.get(), factory(&a1, &g, i, 1));
      } else {
        Module_Canal_Base* out = nullptr;
        mSecond.reset(new_patch(new_canal_data(&g, &c1, &a1, &out, i, 1)));
      }
      filters(mSecond.get(), 1, i);
    }

    // The rates must be exactly equal, as there is no tolerance. A head without an output counts
    // as 0, so it differs from one that reports 44100.
    double const rate1 = headRate(g.mCurrentPatch), rate2 = headRate(mSecond.get());
    if (rate1 != rate2) {
      std::string text;
      throw ParameterError("qln::\n", CreateMessageString(text, LookupMessage("qln:srate_different"), rate1, rate2), -1);
    }
    if (g.mAnalyse[0].mFftSize != a1.mFftSize) {
      std::string text;
      throw ParameterError("qln::\n",
                           CreateMessageString(text, LookupMessage("leccmd:nchannels_different"), g.mAnalyse[0].mFftSize,
                                               a1.mFftSize),
                           -1);
    }
    // The chain stays in mSecond, so a channel selected later can still mix with it.
    if (!selected) return;

    Module* mixer = nullptr;
    // The mask drops bits 4 to 7 and those above 11, so 0x320 picks the same mixer as 0x300.
    switch (g.mParams.mMixerType & 0xF0F) {
      case 0x300: mixer = new_cross(&g, g.mParams.mMixerArg.c_str(), &g.mParams, i); break;
      case 0x301: mixer = new_spadd(&g, g.mParams.mMixerFile.c_str(), &g.mParams, i); break;
      case 0x302: mixer = new_spmul(&g, nullptr, &g.mParams, i); break;
      default: refuse("qln:badmixertype");
    }
    add_patch(mixer, mSecond.get(), g.mCurrentPatch, mShared);
    // If the second input has 2 channels, channel 0 gives up its chain and channel 1 builds
    // another. If it has 1, channel 0 keeps the chain, and channel 1 reuses it with mShared set,
    // which add_patch() is told.
    if (i + 1 < c1.mChannelCount && !c1.mChanSelected) {
      mSecond.reset();  // the next channel builds its own
      mShared = false;
    } else {
      mShared = true;
    }
  }

  static double headRate(Module_Patch const* patch) {
    DataFrame const* const out = patch->module(0)->mOutput;
    return out ? out->fhead.mSampleRate : 0.0;
  }

  void synthesis(int i) {
    if (g.flag.mSynthesis) {
      // With a limit of 2 and one part so far, this connector uses up the allowance and the
      // resampler shares the synthesis part; a limit of 3 lets the resampler have its own.
      if (mThreads < g.mParams.mNumThreadLimit && !streaming()) pushConnector(i);
      push(new_synthetiseur(&g, i));
    }
    if (g.flag.mGainModelGiven) {
      Module* (*factory)(char const*, Globals*, Parametres*, int) = nullptr;
      switch (chainetocode(g.mParams.mGainName)) {
        case eGain: factory = new_gainfollow; break;
        case eEnvelop: factory = new_envfollow; break;
        case eTremolo: factory = new_tremolo; break;
        case eFilter: factory = new_iir; break;
        default: refuse("qln:badamptype");
      }
      push(factory(g.mParams.mGainArg.c_str(), &g, &g.mParams, i));
    }
    // Placed after the amplitude module, so the gain is applied before the rate changes.
    if (g.flag.mFlagTrans) {
      if (g.flag.mSynthesis && mThreads < g.mParams.mNumThreadLimit && !streaming()) pushConnector(i);
      push(new_resampler(&g, i));
    }
  }

  void output(int i) {
    ParametresOcanalSon& o0 = g.mOcanal[0];
    ParametresOcanalSon const& o1 = g.mOcanal[1];
    std::string const& name = g.mParams.mOutputName;
    // Sound comes out of a synthesis, or of a sound input passed through with no analysis; the
    // remaining cases write data further down.
    if (g.flag.mSynthesis || (!g.mAnalyse[0].mAnaOn && !g.flag.mIsData)) {
      if (g.mDataOutRequested) refuse("qln:datafromsoundrequested");
      if (name == "-") {
        o0.mOutFileName = name;
        o0.mChannelLayout = o1.mChannelLayout;
        // A header kind of 0 means that no file header is chosen, and only then are the sample
        // code and size replaced by the fixed pair.
        if (o0.mOutHeaderKind == 0) {
          o0.mOutSampCode = 0;
          o0.mOutSampSize = 4;
        }
        push(new_ocanal_mem(&g, i));
        return;
      }
      ParametresCanal const& c0 = g.mCanal[0];
      // Channels written to one file from parallel parts share the parts' lock.
      if (c0.mKeepChannels && i == c0.mChannelSel && g.mNumChannels >= 2 && mThreads >= 2 && !g.mPartsMutexValid)
        g.mPartsMutexValid = true;
      if (o0.mInPlace == 0) {
        o0.mOutFileName = name;
        o0.mChannelLayout = o1.mChannelLayout;
        // A header kind that is already set protects the sample settings in o0; otherwise they
        // come from o1, except for "stdout", which gets the same fixed pair as the memory output.
        if (o0.mOutHeaderKind == 0) {
          if (name == "stdout") {
            o0.mOutSampCode = 0;
            o0.mOutSampSize = 4;
          } else {
            o0.mOutSampCode = o1.mOutSampCode;
            o0.mOutSampSize = o1.mOutSampSize;
            o0.mOutHeaderKind = o1.mOutHeaderKind;
          }
        }
      } else {
        // With mInPlace set, the file name in o0 is left alone and the sample settings are taken
        // from o1 whatever the header kind.
        o0.mOutSampCode = o1.mOutSampCode;
        o0.mOutSampSize = o1.mOutSampSize;
        o0.mOutHeaderKind = o1.mOutHeaderKind;
        o0.mChannelLayout = o1.mChannelLayout;
      }
      push(new_ocanal_son(&g, i));
      return;
    }
    g.mDataOutput = true;
    if (name == "-") {
      push(new_ocanal_data_mem(&g, i));
      return;
    }
    o0.mOutFileName = name;
    Module* (*factory)(Globals*, int) = nullptr;
    switch (g.mDataOutFormat) {
      case 1: factory = new_oca_data_complex; break;
      case 2: factory = new_oca_data_ampphase; break;
      case 3: factory = new_oca_data_ampfreq; break;
      case 4: factory = new_oca_data_mask; break;
      case 5:
        // Format 5 can be chosen without an f0 analysis, so the flag set in analysis() is needed
        // to refuse a chain that has no f0 to write.
        if (!mF0) refuse("qln:f0mismatch");
        factory = new_oca_data_f0;
        break;
      case 6: factory = new_oca_data_formant; break;
      case 7: factory = new_oca_data_transient; break;
      case 8: factory = new_oca_data_vuf; break;
      case 10: factory = new_oca_data_glottis; break;
      default: return;  // 0, 9: no output module
    }
    push(factory(&g, i));
  }

  Globals& g;
  PatchHolder mSecond;   // the second input's chain carried from channel to channel
  bool mShared = false;  // mSecond already runs inside an earlier channel's patch
  int mThreads = 1;      // parts the channel's chain is cut into so far
  bool mF0 = false;      // an f0 analysis was placed in the channel
  // The direction of the sound head asked last; the filter factories receive it.
  bool mBackward = false;
};

}  // namespace

// The instance must not be null, since it is dereferenced at once. Patches are appended to
// mPatches, so a second call adds to what is there.
void build_channel_patches(Globals* instance) { ChainBuilder(instance).build(); }

QLN_END_NAMESPACE
