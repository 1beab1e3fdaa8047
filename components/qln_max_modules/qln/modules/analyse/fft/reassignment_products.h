// The per-sample and per-bin products of the front module's spectra: the windowed frame and
// the reassignment data from the packed spectrum X and a second, weighted transform of the frame.
#pragma once

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// out[n] := w[n] * x[n] for n < L (out may be x).
void windowProduct(float* out, float const* w, float const* x, int L);

// Over bins 1 .. M-2 of the packed spectra X and T (pairs re, im at 2k, 2k+1), with
// r = Re(X conj T): time[k] := r when |r| <= |X|^2 L/2, else 0 (time may be null);
// dd[k] := r^2 + Im(conj X T)^2 (dd may be null). The ends are left alone.
void timeReassignment(float const* X, float const* T, int M, float halfL, float* time, float* dd);

// freq[k] := Im(conj X D) = Re X Im D - Im X Re D over bins 1 .. M-2; the ends are left alone.
void freqReassignment(float const* X, float const* D, int M, float* freq);

QLN_END_NAMESPACE
