// The gain that gives each band of a grain the share of its energy the synthesis window would
// keep of it with the analysis's own phases, where propagated phases moved it off the centre.
#pragma once

#include <cstdint>
#include <vector>

#include "lorvek/lorvek_indices.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// A grain holds the analysed amplitudes under new phases. With the analysis's phases its content
// sits where the analysis window put it, about the centre; bins whose phases drift at their own
// frequencies, the noise between partials, move their share of it along the grain, and the
// synthesis window takes off what lies away from its centre: up to half of a band's energy.
// Multiplying by the window is a short convolution of the centred spectrum with the window's
// (real) transform, so the energy that survives it is known per band before the grain is made,
// for the synthesis phases and for the analysed ones. Where a band keeps less than with the
// analysed phases, its free bins are raised by what their own drift took off and by a bounded
// share of what the band lost between them and its locked bins, never lowered, never beyond
// what the band lacks nor, but in a grain the caller calls steady, what a band spread evenly
// over the whole transform would need; most of what that bound holds back goes to the bin's
// next grains, within the bound.
// Locked bins turn with their master and keep their relations, so a partial keeps its energy
// and its amplitudes, as does a grain made with the analysis's own phases.
class WindowLossGain {
 public:
  // Prepares the transforms of `windows` (their samples) for spectra of fftSize points; set up
  // at connection, in the main thread.
  void prepare(std::vector<float const*> const& windows, std::vector<int> const& lengths, int fftSize);
  // amps[k * ampStride], k < bins, times the gain for the phases `synth` against `analysed`
  // (stride `anaStride`) under window `window`; only the free bins, those that `codes` (codeCount
  // entries, 0 for a free bin or a master, else the offset to the master) neither lock nor make a
  // master and that `reset` (resetCount entries) does not give their analysed phase. A `steady`
  // grain, one that holds no attack, has no even-spread bound. Returns whether any amplitude
  // changed.
  bool apply(float* amps, int ampStride, float const* synth, float const* analysed, int anaStride, int bins,
             int window, signed char const* codes, int codeCount, lorvek::BoolEl const* reset, int resetCount,
             bool steady = false);
  // The same for the bins whose `free` entry (bins of them) is not 0.
  bool apply(float* amps, int ampStride, float const* synth, float const* analysed, int anaStride, int bins,
             int window, unsigned char const* free, bool steady = false);
  // Forgets what earlier grains were owed, for a new sound.
  void reset();
  // free[k], k < bins: 1 for a bin that `codes` neither lock nor make a master and that `reset`
  // does not give its analysed phase, else 0.
  static void markFree(signed char const* codes, int codeCount, lorvek::BoolEl const* reset, int resetCount, int bins,
                       unsigned char* free);

 private:
  int mBins = 0;
  std::vector<std::vector<float>> mTaps;
  std::vector<float> mMostPower;  // per window: the largest power ratio a spread band can need
  std::vector<float> mSynRe, mSynIm, mAnaRe, mAnaIm;
  std::vector<float> mPowers;     // per bin: its four windowed powers side by side
  std::vector<double> mSpanSums;  // per bin: the same summed over the span around it
  std::vector<float> mOwed;  // per bin: the power ratio the bound held back, carried on
  int mOwedWindow = -1;      // the window under whose bound mOwed was held back
  std::vector<unsigned char> mFree;
  std::vector<std::uint32_t> mFreeMask;  // per bin: all bits set for a free bin, for the vector walk
};

QLN_END_NAMESPACE
