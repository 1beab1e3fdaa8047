// The modulation of the segment control values: random draws, the phase advance, the scalar
// form over one span and the vector form over the points of a segment.
#include "qln/modules/icanal/ModulationState.h"

#include <algorithm>
#include <cmath>

#include "qln/core/Parametres.h"
#include "qln/foundations/QLNMessages.h"

// Multiplies transposition and envelope factors by two sines, one for pitch and one for the
// envelope, whose swing is in cents. regenerate() draws new frequencies and depths for the states
// that are due, both from one generator. Either form of adjustTransp() then applies the factors,
// advances the phases and runs the countdowns that make a state due again. The factor left in each
// state opens the next span, so consecutive spans join without a step.
QLN_BEGIN_NAMESPACE

namespace {
constexpr double kTwoPi = 6.283185307179586;
constexpr double kInvTwoPi = 0.15915494309189535;

// 1200 cents give 2, 100 cents about 1.0595, 0 cents exactly 1.
double centsToFactor(double cents) { return std::exp2(cents / 1200.0); }
}  // namespace

ModulationState::State::State(double freqLow, double freqHigh, double ampLow, double ampHigh, double hold)
    : mFreqMin(freqLow), mFreqRange(freqHigh - freqLow), mAmpMin(ampLow), mAmpRange(ampHigh - ampLow) {
  // Without a range there is nothing to redraw, so the hold is dropped. reset() reads mHold and
  // must come after this.
  mHold = (mFreqRange > 0.0 || mAmpRange > 0.0) ? hold : 0.0;
  mOmega = mFreqMin > 0.0 ? kTwoPi * mFreqMin : 0.0;
  mDepth = mAmpMin;
  reset();
}

void ModulationState::State::generate(Uniform& u) {
  if (mFreqRange > 0.0) mOmega = (u() * mFreqRange + mFreqMin) * kTwoPi;
  if (mAmpRange > 0.0) mDepth = u() * mAmpRange + mAmpMin;
  // A hold that is not positive would never re-arm: such a state is drawn once.
  if (!(mHold > 0.0)) {
    mCountdown = 1.0;
    return;
  }
  // Adding whole holds keeps the draws on their time grid after a long span: a countdown of -0.25
  // with a hold of 0.1 ends at 0.05.
  do mCountdown += mHold;
  while (!(mCountdown > 0.0));
}

void ModulationState::State::reset() {
  mPhase = 0.0;
  mFactor = 1.0;
  // Zero makes a state with a hold due at the first regenerate(); 1 is never counted down without
  // a hold, so that state is never due.
  mCountdown = mHold > 0.0 ? 0.0 : 1.0;
}

// Removes the nearest whole number of turns: 3 rad plus an advance of 1 gives 4, which wraps to
// about -2.28.
double ModulationState::State::advanced(double phase, double dt) const {
  double const p = phase + mOmega * dt;
  return p - std::rint(p * kInvTwoPi) * kTwoPi;
}

ModulationState::ModulationState(State const& pitch, State const& envelope) : mPitchMod(pitch), mEnvMod(envelope) {}

namespace {
ModulationState::State stateOf(ModulationParams const& m) {
  return ModulationState::State(m.mFreqLow, m.mFreqHigh, m.mAmpLow, m.mAmpHigh, m.mRangeExtra);
}
}  // namespace

ModulationState::ModulationState(Parametres const& p)
    : ModulationState(stateOf(p.mModulation1), stateOf(p.mModulation2)) {}

// One positive end is enough, so a range from 0 to 5 Hz counts; depths are not looked at.
bool ModulationState::requested(Parametres const& p) {
  auto on = [](ModulationParams const& m) { return m.mFreqLow > 0.0 || m.mFreqHigh > 0.0; };
  return on(p.mModulation1) || on(p.mModulation2);
}

void ModulationState::regenerate() {
  if (mPitchMod.due()) mPitchMod.generate(mUniform);
  if (mEnvMod.due()) mEnvMod.generate(mUniform);
}

void ModulationState::adjustTransp(double t0, double t1, double dilation, double& T0, double& T1, double& E0,
                                   double& E1) {
  // Must precede the update below, which overwrites the factors reached by the previous span.
  T0 *= mPitchMod.mFactor;
  E0 *= mEnvMod.mFactor;
  // The absolute value lets the phase run forward even when the input is read backwards.
  double const dt = std::fabs(t1 - t0) * dilation;
  if (dt > 0.0) {
    double p = 0.0, e = 0.0;
    if (mPitchMod.mOmega != 0.0) {
      mPitchMod.mPhase = mPitchMod.advanced(mPitchMod.mPhase, dt);
      if (mPitchMod.mHold > 0.0) mPitchMod.mCountdown -= dt;
      p = std::sin(mPitchMod.mPhase) * mPitchMod.mDepth;
    }
    mPitchMod.mFactor = centsToFactor(p);
    if (mEnvMod.mOmega != 0.0) {
      mEnvMod.mPhase = mEnvMod.advanced(mEnvMod.mPhase, dt);
      if (mEnvMod.mHold > 0.0) mEnvMod.mCountdown -= dt;
      e = std::sin(mEnvMod.mPhase) * mEnvMod.mDepth;
    }
    // The pitch modulation moves the envelope factor too, so the envelope stays in place.
    mEnvMod.mFactor = centsToFactor(p - e);
  }
  // A span of no length skips the update, so both its ends get the same factor.
  T1 *= mPitchMod.mFactor;
  E1 *= mEnvMod.mFactor;
}

void ModulationState::adjustTransp(lorvek::LorvekVector<double> const& times, double rate, double meanDilation,
                                   lorvek::LorvekVector<double>& T, lorvek::LorvekVector<double>& E) {
  int const n = std::min({times.size(), T.size(), E.size()});
  if (n == 0) return;
  T[0] *= mPitchMod.mFactor;
  E[0] *= mEnvMod.mFactor;
  double p = 0.0, c = 0.0;
  for (int i = 1; i < n; ++i) {
    if (times[i] == times[i - 1]) {
      // A jump: the point takes the factors reached just before it. The first pair has no
      // point before it to carry over.
      T[i] = T[i - 1];
      E[i] = E[i - 1];
      if (i >= 2) {
        T[i - 1] = T[i - 2];
        E[i - 1] = E[i - 2];
      }
      continue;
    }
    // Stretched seconds since the first point, not the previous one: 441 samples at 44100 Hz with
    // a stretch of 2 give 0.02. The stored phase therefore has to stay at its starting value
    // throughout the loop.
    c = meanDilation / rate * std::fabs(times[i] - times[0]);
    if (mPitchMod.mOmega != 0.0) {
      p = std::sin(mPitchMod.mPhase + mPitchMod.mOmega * c) * mPitchMod.mDepth;
      mPitchMod.mFactor = centsToFactor(p);
      T[i] *= mPitchMod.mFactor;
    }
    double const envPhase = mEnvMod.mOmega != 0.0 ? mEnvMod.mPhase + mEnvMod.mOmega * c : mEnvMod.mPhase;
    mEnvMod.mFactor = centsToFactor(p - std::sin(envPhase) * mEnvMod.mDepth);
    E[i] *= mEnvMod.mFactor;
  }
  // Only now do the phases move, once, by the whole segment; c still holds the time of the last
  // point, even if that was a jump.
  for (State* s : {&mPitchMod, &mEnvMod}) {
    if (s->mOmega == 0.0) continue;
    s->mPhase = s->advanced(s->mPhase, c);
    if (s->mHold > 0.0) s->mCountdown -= c;
  }
}

double ModulationState::maxPitchFactor() const {
  // The stored factor counts too: the next segment opens with it, and it may come from a deeper
  // earlier draw. After a drop from 100 to 50 cents it can be 1.059 against 1.029.
  return std::max(centsToFactor(mPitchMod.mDepth), mPitchMod.mFactor);
}

void ModulationState::reset() {
  mPitchMod.reset();
  mEnvMod.reset();
}

void ModulationState::print() const {
  // A state keeps only the width of a range, so its upper end is rebuilt as minimum plus range.
  auto report = [](State const& s, char const* randomFreq, char const* fixedFreq, char const* randomAmp,
                   char const* fixedAmp) {
    if (s.mOmega == 0.0) return;
    if (s.mFreqRange > 0.0)
      ComplexParamMess(randomFreq, s.mFreqMin, s.mFreqMin + s.mFreqRange, s.mHold);
    else
      ComplexParamMess(fixedFreq, s.mFreqMin);
    if (s.mAmpRange > 0.0)
      ComplexParamMess(randomAmp, s.mAmpMin, s.mAmpMin + s.mAmpRange, s.mHold);
    else
      ComplexParamMess(fixedAmp, s.mAmpMin);
  };
  report(mPitchMod, LookupMessage("ica-modulate:random-pitch-freq"), LookupMessage("ica-modulate:fixed-pitch-freq"),
         LookupMessage("ica-modulate:random-pitch-amp"), LookupMessage("ica-modulate:fixed-pitch-amp"));
  report(mEnvMod, LookupMessage("ica-modulate:random-env-freq"), LookupMessage("ica-modulate:fixed-env-freq"),
         LookupMessage("ica-modulate:random-env-amp"), LookupMessage("ica-modulate:fixed-env-amp"));
}

QLN_END_NAMESPACE
