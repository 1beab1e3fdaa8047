// The settings listing of the transposition: its mode and the range of the transposition
// functions over the processed time.
#pragma once

#include "qln/foundations/BreakPointDesc.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

enum TranspositionModeE {
  eTransResampling = 0,
  eTransAutomatic = 1,  // also every value other than 0 and 2
  eTransSpectralDomain = 2,
};

void Print_Transposition_Params(TranspositionModeE mode, BreakPointDesc const& bp);
inline void Print_Transposition_Params(TranspositionModeE mode, BreakPointDesc const* bp) { Print_Transposition_Params(mode, *bp); }

QLN_END_NAMESPACE
