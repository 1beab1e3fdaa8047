// The minimum-phase spectrum of a given amplitude spectrum by folding its real cepstrum.
#pragma once

#include "lorvek/lorvek_cplx.h"
#include "lorvek/lorvek_dense_vector.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

struct fft_list_s;

// Y = the minimum-phase spectrum whose amplitude is max(|X|, 2^-11.5): X holds bins 0 .. n-1
// of a real signal of length M = 2n - 2. The work vectors belong to the caller and are only
// resized when n changes. `plans` is a cache holding the plan of size M, or null for the
// global lists. Transform failures are lorvek errors.
LorvekVector<cplx<float>>& Spec2MinPhaseSpec3(LorvekVector<cplx<float>> const& X, LorvekVector<cplx<float>>& Y,
                                              LorvekVector<cplx<float>>& logAmp, LorvekVector<float>& cepstrum,
                                              LorvekVector<cplx<float>>& folded, fft_list_s* plans = nullptr);

QLN_END_NAMESPACE
