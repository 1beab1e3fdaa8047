// Test support: a connected synthesis module and an analysed frame to insert, built by
// breakpoints; the frame is a zero frame, so that its decoding is silence.
#pragma once

#include <initializer_list>
#include <memory>

#include "qln/modules/envelope/EnvelopeProcessor.h"
#include "qln/modules/frames/DataFrameAna.h"
#include "qln/modules/frames/FrameCodes.h"
#include "qln/modules/peaks/PeakProcessor.h"
#include "synthese_fixture.h"

namespace {
constexpr double kRate = 44100.0;

struct InsertFixture {
  explicit InsertFixture(int L = 1024, int N = 2048) : fx(L), L(L), N(N), conn(N + 2, QLN_NAMESPACE::eComplex, false) {
    conn.fhead.mSampleRate = kRate;
    fx.globals.mOversamp = 4.0;
    fx.globals.mSyntSkip = 2.0;
    synth().connect(&conn);
    synth().mInput = &in;
    synth().mInFrame = &in;
    in.mIsZero = true;
    in.mCode = QLN_NAMESPACE::eLinAmpFreq;
    in.fhead.mSampleRate = kRate;
    in.fhead.mWindowSize = L;
    in.fhead.mWinLength = L;
  }
  QLN_NAMESPACE::Module_Synthese& synth() { return fx.synth; }

  // The frame at virtual time `virt` (s) one step of `step` samples after the last, with
  // source times t (s), factors p and one dilation per interval.
  void frame(double virt, double step, std::initializer_list<double> t, std::initializer_list<double> p,
             std::initializer_list<double> dil, int window = 0) {
    auto& h = in.fhead;
    h.mOriTime = virt;
    h.mInTime = virt;
    h.mFrameStep = h.mInFrameStep = step;
    h.origTimes.resize(0);
    h.mTransposition.resize(0);
    h.mDilation.resize(0);
    for (double x : t) h.origTimes.push_back(x);
    for (double x : p) h.mTransposition.push_back(x);
    for (double x : dil) h.mDilation.push_back(x);
    h.mWindowSize = h.mWinLength = window ? window : L;
  }
  // "-syntr": the transformation at synthesis, with the module's envelope and peak processors.
  void synthesisTransform() {
    QLN_NAMESPACE::Module_Synthese& s = synth();
    auto const& a = fx.globals.mAnalyse[0];
    s.mSynTrans = true;
    s.mEnvProc = std::make_unique<QLN_NAMESPACE::EnvelopeProcessor>(&fx.globals, a, false, 0, 0);
    s.mPeakProc = std::make_unique<QLN_NAMESPACE::PeakProcessor>(&fx.globals, a, 0, 0);
    s.mEnvProc->setSize(N, kRate);
    s.mPeakProc->setSize(N, kRate);
  }
  // A frame of the plain stream: step samples on from virtual time `virt`, unit factors.
  void plain(double virt, double step) { frame(virt, step, {virt - step / kRate, virt}, {1.0, 1.0}, {1.0}); }

  SynthFixture fx;
  int L, N;
  QLN_NAMESPACE::DataFrame conn;
  QLN_NAMESPACE::DataFrameAna in{N + 2, QLN_NAMESPACE::eLinAmpFreq};
};
}  // namespace
