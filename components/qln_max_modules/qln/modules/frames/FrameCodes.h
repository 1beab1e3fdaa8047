// The frame encodings (the 0x1F00 bits of a frame's mCode) and the frame class tags.
#pragma once

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

enum CodeE : int {
  eCodeNotSet = 0,
  eComplex = 0x100,        // complex spectrum as re/im pairs
  eLinAmpPhase = 0x200,    // linear amplitude and phase pairs
  eLinAmpFreq = 0x400,     // as 0x200, plus bin frequencies
  eLinAmpFreqPS = 0x800,   // as 0x400, plus phase-synchronisation marks
  eTimeSignal = 0x1000,    // samples
  eMULTI_REP = 0x1F00,     // every representation at once
};

constexpr int kFrequencyCodes = eLinAmpFreq | eLinAmpFreqPS;

enum FrameTagE : int {
  eTagDataFrame = 0,
  eTagDataFrameAna = 1,
  eTagFftFrame = 2,
  eTagAnaFrame = 3,
  eTagSynthFrame = 4,
};

inline bool isAnalysisTag(int tag) { return tag == eTagDataFrameAna || tag == eTagAnaFrame; }

QLN_END_NAMESPACE
