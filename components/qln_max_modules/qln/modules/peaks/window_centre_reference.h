// Brings a frame's analysed complex spectrum to phases referred to the window centre, as the
// peak operations of the analysis and of the synthesis expect it.
#pragma once

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class DataFrameAna;

// Detrends the first `bins` elements of mOriCplx (all when bins < 0) unless they are already
// centred (mOriCplxRefPos 1); an uninitialised reference (0) raises InternalError with the
// text "<caller>:: uninitialized ana->mOriCplxRefPos\n".
void toWindowCentreReference(DataFrameAna* frame, int fftSize, int bins, char const* caller);

QLN_END_NAMESPACE
