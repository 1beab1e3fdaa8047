// Reads a frame's signal along its f0 track so that the f0 is constant over the frame: the
// signal through a resampler driven by the track's rate factors, the window by the same law.
#pragma once

#include <memory>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class DataFrame;
class Globals;
class Module_Resampler;

// Reads w (nw samples, 0 outside) along a map of n points at input positions pos (samples,
// increasing) with rates v into out (b samples): segment i's outputs continue from where the
// last one ended, output j of it read at pos[i-1] + v[i-1] j + (v[i]^2 - v[i-1]^2) / (4 L) j^2
// by linear interpolation, L = pos[i] - pos[i-1]; the step glides from v[i-1] to v[i] and the
// segment yields 2 L / (v[i-1] + v[i]) outputs. Entries past the map's end are 0.
void readAlongMap(float const* w, int nw, double const* pos, double const* v, int n, float* out, int b);

class F0Demodulator {
 public:
  F0Demodulator(Globals* globals, int channel);
  ~F0Demodulator();
  F0Demodulator(F0Demodulator const&) = delete;
  F0Demodulator& operator=(F0Demodulator const&) = delete;

  // Main thread: the resampling frame of `size` samples at rate sr with room for `points` map
  // points, and the resampler connected to it, so that no frame allocates.
  void connect(int size, double sr, int moduleType, int points);

  // The b samples of x read along n >= 2 map points at input positions pos (0 ... b; pos[0]
  // = 0) with read rates v (f0 / local f0), the rates scaled so that the frame keeps its
  // length, into y; the window w (nw samples) read along the same law into wy. Where the
  // resampler delivered nothing, y and wy are 0. False, with y and wy untouched, for a map
  // the resampler cannot follow (fewer than two points, a rate not above 0) or a frame
  // longer than the connected size.
  bool demodulate(float const* x, int b, double const* pos, double const* v, int n, float const* w, int nw, float* y,
                  float* wy);
  // The scale of the rates of the last demodulated frame: its f0 came out multiplied by it.
  double lastScale() const { return mScale; }

 private:
  std::unique_ptr<Module_Resampler> mResampler;
  std::unique_ptr<DataFrame> mResCon;  // the resampler's input
  double mSampleRate = 0;
  double mScale = 1;
};

QLN_END_NAMESPACE
