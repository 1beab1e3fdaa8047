// The transposition settings listing.

#include "qln/foundations/TranspositionReport.h"

#include "qln/foundations/QLNMessages.h"

// Prints the transposition settings as aligned parameter lines: the mode, then the range of
// BPT_TRANS and that of BPT_TRANSNC, with catalogue texts serving as the printf formats.
QLN_BEGIN_NAMESPACE

void Print_Transposition_Params(TranspositionModeE mode, BreakPointDesc const& bp) {
  char const* modeKey = mode == eTransResampling       ? "analyse-fft:resampling"
                        : mode == eTransSpectralDomain ? "analyse-fft:spectraldomain"
                                                       : "analyse-fft:automatic";
  ComplexParamMess(LookupMessage("analyse-fft:transpmode"), LookupMessage(modeKey));

  double const lo = bp.readBPminval(BPT_TRANS), hi = bp.readBPmaxval(BPT_TRANS);
  // Equal extremes mean a single value, so the one-number text is chosen: 1.5 and 1.5 passes 1.5
  // once, while 1.0 and 2.0 passes both to the range text.
  if (lo != hi)
    ComplexParamMess(LookupMessage("resampler:changepitch2"), lo, hi);
  else
    ComplexParamMess(LookupMessage("resampler:changepitch"), lo);

  double const loNc = bp.readBPminval(BPT_TRANSNC), hiNc = bp.readBPmaxval(BPT_TRANSNC);
  if (loNc == hiNc)
    ComplexParamMess(LookupMessage("resampler:changepitchnc"), loNc);
  else
    ComplexParamMess(LookupMessage("resampler:changepitch2nc"), loNc, hiNc);
}

QLN_END_NAMESPACE
