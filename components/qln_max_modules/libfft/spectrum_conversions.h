// Conversions of the packed spectrum of an analysis frame into amplitude/phase pairs, with
// centred phase and reassigned or phase-vocoder frequencies, or into amplitudes alone.
// The four templates have a scalar form (lorvek::false_tag) and a 4-bin vector form
// (lorvek::true_tag); the vector form runs on transform sizes that are multiples of 8 (for
// carToAmpNP: at least 4 bins) and falls back to the scalar form otherwise.
#pragma once

#include "lorvek/lorvek_tags.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// Layouts: spec is a packed spectrum of N values ([0] DC, [1] Nyquist, then Re/Im of bins
// 1 ... N/2-1); ampPh receives N/2+1 (amplitude, phase) pairs, DC and Nyquist with phase 0
// or pi; freq receives N/2+1 frequencies in Hz. ampPh may be spec itself when that buffer
// holds N+2 values. L is the analysis window length, which fixes the centring phase.

// Amplitude, centred phase and reassigned frequency: num[k] = Im(conj(X_k) D_k) with D the
// spectrum of the frame weighted by the window's derivative. spec must hold N+2 values.
// True when a bin 1 ... N/2-1 has amplitude 0.
bool cartofreqR(int L, int N, double sr, float const* spec, float* ampPh, float* freq, float const* num);

// Amplitude, centred phase and phase-vocoder frequency from the phase advance since the
// previous frame, hop samples earlier; state (N/2+1 values, kept by the caller between
// frames) holds the previous centred phases. hop 0 is fatal. True when a bin 1 ... N/2-1
// has amplitude 0.
template <class Tag>
bool cartofreqVS(int L, int N, double sr, float const* spec, double hop, float* ampPh, float* freq, float* state,
                 Tag) = delete;

// The vector form of cartofreqVS with eight-bin groups where the processor has AVX and
// eightBinGroups is set, else with four-bin groups only; both give the same values bit for
// bit. The template picks eight-bin groups whenever they are available.
bool cartofreqVSGroups(int L, int N, double sr, float const* spec, double hop, float* ampPh, float* freq,
                       float* state, bool eightBinGroups);
bool eightBinGroupsAvailable();

// Amplitude and centred phase.
void carToPolDetrend(int L, int N, float const* spec, float* ampPh);

// Amplitude and raw phase; DC and Nyquist of exactly 0 get phase pi (in the vector form DC
// +0 gets 0).
template <class Tag>
void carToPol(int N, float const* spec, float* ampPh, Tag) = delete;

// Amplitudes with every phase 0.
template <class Tag>
void carToAmpP0(int N, float const* spec, float* ampPh, Tag) = delete;

// n amplitudes of a sequence of complex pairs; amp[0] = |pairs[0]|.
template <class Tag>
void carToAmpNP(int n, float const* pairs, float* amp, Tag) = delete;

// The two forms of each template, defined in the library. Any other last argument is refused
// when compiling: a byte flag would otherwise pick the template over the bool overloads
// below and fail only when linking.
template <>
bool cartofreqVS(int, int, double, float const*, double, float*, float*, float*, lorvek::false_tag);
template <>
bool cartofreqVS(int, int, double, float const*, double, float*, float*, float*, lorvek::true_tag);
template <>
void carToPol(int, float const*, float*, lorvek::false_tag);
template <>
void carToPol(int, float const*, float*, lorvek::true_tag);
template <>
void carToAmpP0(int, float const*, float*, lorvek::false_tag);
template <>
void carToAmpP0(int, float const*, float*, lorvek::true_tag);
template <>
void carToAmpNP(int, float const*, float*, lorvek::false_tag);
template <>
void carToAmpNP(int, float const*, float*, lorvek::true_tag);

// The engine's run-time choice: the vector forms when its vector switch is set.
bool cartofreqVS(int L, int N, double sr, float const* spec, double hop, float* ampPh, float* freq, float* state,
                 bool vectorSwitch);
void carToPol(int N, float const* spec, float* ampPh, bool vectorSwitch);
void carToAmpP0(int N, float const* spec, float* ampPh, bool vectorSwitch);
void carToAmpNP(int n, float const* pairs, float* amp, bool vectorSwitch);

QLN_END_NAMESPACE
