// One grain of the synthesis: the frame the synthesis module decodes and overlap-adds, with
// its owner, its window, its place in the output and how much of it was added.
#pragma once

#include <cstdint>

#include "lorvek/lorvek_tags.h"
#include "qln/modules/frames/DataFrame.h"

QLN_BEGIN_NAMESPACE

class Module_Synthese;

class SynthFrame : public DataFrame {
 public:
  SynthFrame(Module_Synthese* owner, int winSize, int winLength, int fftSize, double sampleRate,
             FrameAllocator const& alloc = FrameAllocator());

  DataFrame* clone() const override;
  ~SynthFrame() override;
  DataFrame& assignTo(DataFrame const& other) override;

  // Index of the entry nearest to `size` in the window-size list of the owner's engine
  // input; the first of equally near entries wins.
  static int nearestTableIndex(Module_Synthese const* owner, int size);
  // Prepares a recycled grain for a window of winSize samples standing for winLength
  // samples; its samples and code are left as they are.
  void reinit(int winSize, int winLength);

  // Decodes the analysed frame `in` into this grain starting at output sample `pos`, `hop`
  // samples after the channel's previous grain: a windowed time signal (code 4096), or the
  // amplitudes and decoded phases (code 512) when only phases are asked for or the grain is
  // not overlap-added.
  void decode(Module_Synthese* synth, DataFrame* in, long long pos, bool phaseOnly, bool synthesize, double hop);
  // Frequency decoding into `phases`, then the phase locking of the frame (syncPhases) or
  // the cartesian conversion; with phaseOnly nothing is converted.
  void freqtocarRedirector(Module_Synthese* synth, DataFrame const& in, LorvekVector<float>& phases, bool syncPhases,
                           bool phaseOnly);
  // Advances `phases` by the frame's instantaneous frequencies over `hop` samples; bin 0
  // and Nyquist become 0 or pi. The vec_ form works four bins at a time.
  void decodeFreq(DataFrame const& in, LorvekVectorDC<float> const& freq, LorvekVector<float>& phases, double hop);
  void vec_decodeFreq(DataFrame const& in, LorvekVectorDC<float> const& freq, LorvekVector<float>& phases,
                      double hop);

  // The amplitudes of `in` with `phases` (completed for bins without sinusoids) become this
  // grain's packed cartesian spectrum, remapped through mSrcBinOffsets and shifted to start
  // at sample 0. `in` may be this grain.
  void mapAndPolToCarPac(DataFrame const& in, LorvekVector<float>& phases, LorvekVector<float>& shapePhases);
  // Amplitudes and phases to the packed spectrum in mBD; true_tag includes the centring
  // phase of a grain of winLen samples. The vec_ form works in place, four bins a step.
  template <class Amps, class Tag>
  void amppha_to_carpac(Amps const& amps, LorvekVector<float> const& phases, int winLen, Tag);
  template <class Amps, class Tag>
  void vec_amppha_to_carpac(Amps const& amps, LorvekVector<float> const& phases, int winLen, Tag);
  // Bin k of the spectrum is added into bin k + map[k]; targets outside the spectrum are
  // dropped. The packed Nyquist value becomes 0.
  void mapBins(LorvekVectorDC<int> const& map, LorvekVector<cplx<float>>& work);
  // Phases of the bins without sinusoids into outPhases: passed through, or randomised per
  // noise region with compensated amplitudes.
  // The input phases may be contiguous or a strided slice; Y and the output are vectors.
  template <class Phases>
  void post_process_unmapped_phases(DataFrame const& in, Phases& phases, LorvekVector<float>& shapePhases,
                                    LorvekVector<float>& outPhases);
  bool needPhaseRandomization(double dilation, DataFrame const& in) const;
  // The region pass: one random offset per region of rising then falling amplitudes,
  // scaled by alpha (from the mask, the cut-off bin c and the end E of the rising zone),
  // the amplitudes multiplied by the curve's factor for alpha; with `shape` the noise
  // phases also move towards the `predicted` ones.
  template <class Amps, class Phases>
  void randomize_phase_in_amppha_frame(Amps& amps, Phases& phases, LorvekVector<float>& shapePhases,
                                       LorvekVector<float>& outPhases, LorvekVector<float> const& predicted,
                                       LorvekVector<unsigned char> const& mask,
                                       LorvekVector<float> const& curve, int c, int E, float startVal, float sinVal,
                                       float voiVal, bool shape);

  // Phase locking of the frame's dependent bins to their peaks and of its transient bins to
  // the analysed phases; with inter-channel codes the bins tied to another channel are kept
  // for the joint pass. Without phaseOnly the grain is converted to its cartesian spectrum.
  void syncPhasesInFrame(DataFrame const& in, LorvekVector<float>& phases, bool phaseOnly, bool intraOnly);
  // Records the analysed phases and deferred differences of the leading bins for the
  // inter-channel pass; returns the number of bins kept.
  int prepareInterChannelPS(DataFrame const& in, LorvekVector<float>& phases);

  Module_Synthese* mOwner;  // not owned
  int32_t mWinIndex = 0;
  LorvekVectorDC<int32_t> mSrcBinOffsets;
  int32_t mWinSize;
  double mVuf = -1.0;
  int32_t mAddedCount = 0;  // -1 once used up
  int64_t mStartPos = 0;
  double mDecodeValue = 0.0;
  double mStretch = 1.0;
  bool mAddsToOutput = true;
  bool mNoWinSum = false;  // a copy: adds its samples but not its window
  bool mTransient = false;  // made from a frame whose transient bins were reset
  LorvekVector<float> mIcpsData;  // analysed phases and deferred differences of the inter-channel pass
  // Of a grain decoded for its phases only: 1 for each bin its frame's codes left free, for the
  // joint pass, which finishes the grain when those codes are gone.
  LorvekVector<unsigned char> mFreeBins;
  // Whether the frame it was decoded from held an attack: the joint pass's grain no longer
  // holds the attack's bins.
  bool mHeldAttack = false;

 private:
  SynthFrame(Module_Synthese* owner, bool hasExt);
};

QLN_END_NAMESPACE
