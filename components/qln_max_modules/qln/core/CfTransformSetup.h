// The transformation initialiser with inter-channel phase synchronisation: a feature flag word
// becomes one analysis-resynthesis argument vector with its real-time slots, and the vector a
// transformation handle.
#pragma once

#include "qln/core/TransformSetup.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// Feature flags of init_cf_transform.
enum CfTransformFlags {
  eCfIcps = 0x1,             // "-icps", with two channels or more
  eCfTransposition = 0x2,    // "-resM", "-trans", "-transmo"
  eCfPhaseMode1 = 0x4,       // "-P1"
  eCfTransients = 0x8,       // "-P1" and the transient remix slots
  eCfRemix = 0x10,           // "-vu_remix" and the noise error level
  eCfRemixResidual = 0x20,   // with eCfRemix: "-vu_res" "1"
  eCfShape = 0x40,           // shape invariance and the noise error level
  eCfKeepEnvelope = 0x80,    // with eCfTransposition: "-transke", "-envmo" and the "-Afft" analysis
  eCfPreroll = 0x100,        // a pre-roll of 10
  eCfEnvScaling = 0x200,     // "-Afft" with envelope scaling and warping
  eCfEnvPreserve = 0x400,    // in the "-Afft" analysis: "-envp" "1"
  eCfLpcEnvelope = 0x800,    // in the "-Afft" analysis: LPC instead of the true envelope
};

// The vector and its slot indices (window and rate are M and sr; nothing is resampled ahead).
// Throws QLNError (type 48, code -1) for what the set-up checks refuse (channels, window,
// FFT oversampling and size, sample rate, oversampling, a non-finite largest transposition)
// and an inter-channel text that does not fit 512 bytes.
TransformPlan planCfTransform(ICPSParams const& icps, int M, int fftOver, int sr, int procSr, double resM,
                              OSControlParams const& os, int flags, Transposition_Mode_E mode);

// The handle of kind 1, or null with the reason in the error store; nothing is thrown and
// nothing is left allocated on failure. A declared warp starts as the identity on {0, sr}.
QLNConfigInfo* init_cf_transform(ICPSParams const& icps, int M, int fftOver, int sr, int procSr, double resM,
                                 OSControlParams const& os, int obufFrames, int flags, Transposition_Mode_E mode);

QLN_END_NAMESPACE
