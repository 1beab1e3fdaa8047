// Periodic, optionally randomised modulation of the transposition (vibrato, in cents) and of
// the envelope factor, applied to the control values of each analysis segment.
#pragma once

#include "lorvek/lorvek_dense_vector.h"
#include "lorvek/lorvek_random.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class Parametres;

class ModulationState {
 public:
  using Uniform = lorvek::random::uniform_01<lorvek::random::rand48, double>;

  // One modulation: a sine of a frequency and a depth, each fixed or drawn anew from its
  // range every mHold seconds of stretched time.
  struct State {
    State() = default;
    State(double freqLow, double freqHigh, double ampLow, double ampHigh, double hold);

    // Draws frequency, then depth (for the ranges that are not empty) and re-arms the hold.
    void generate(Uniform& u);
    void reset();
    bool due() const { return mCountdown <= 0.0; }
    // Phase after `dt` seconds from `phase`, wrapped to about [-pi, pi].
    double advanced(double phase, double dt) const;

    double mFreqMin = 0.0;    // Hz
    double mFreqRange = 0.0;  // Hz
    double mAmpMin = 0.0;     // cents
    double mAmpRange = 0.0;   // cents
    double mHold = 0.0;       // seconds of stretched time a draw holds; 0 without ranges
    double mOmega = 0.0;      // rad/s
    double mDepth = 0.0;      // cents
    double mPhase = 0.0;      // radians
    double mFactor = 1.0;     // factor reached at the end of the last span
    double mCountdown = 1.0;  // time left before the next draw
  };

  ModulationState(State const& pitch, State const& envelope);
  // From the pitch ("-trmdlp") and envelope ("-trmdle") ranges of the general parameters.
  explicit ModulationState(Parametres const& params);
  // True when those ranges ask for a modulation (a frequency above 0).
  static bool requested(Parametres const& params);
  // The generator is referred to by the draw: a copy would draw from the original's.
  ModulationState(ModulationState const&) = delete;
  ModulationState& operator=(ModulationState const&) = delete;

  // Draws for each state whose hold has run out, pitch first.
  void regenerate();

  // Scalar form, over one span [t0, t1] (seconds) stretched by `dilation`: T0, E0 take the
  // factors reached so far, T1, E1 those at the end of the span.
  void adjustTransp(double t0, double t1, double dilation, double& T0, double& T1, double& E0, double& E1);

  // Vector form over the points of a segment (times in samples at `rate`) whose mean stretch
  // is `meanDilation`; repeated times (jumps) carry the factors over.
  void adjustTransp(lorvek::LorvekVector<double> const& times, double rate, double meanDilation,
                    lorvek::LorvekVector<double>& transp, lorvek::LorvekVector<double>& env);

  // The largest pitch factor a coming segment may meet, for sizing it.
  double maxPitchFactor() const;

  // Phases, factors and countdowns back to their start; frequencies, depths and the
  // generator keep their values.
  void reset();
  void print() const;

  State const& pitch() const { return mPitchMod; }
  State const& envelope() const { return mEnvMod; }

 private:
  lorvek::random::rand48 mGen{78606};
  Uniform mUniform{mGen};
  State mPitchMod;
  State mEnvMod;
};

QLN_END_NAMESPACE
