// A partial held steady until a new component joins its spectral region: the region's bins go on
// along the partial's phase track rather than stretching the beat of the two as one sinusoid.
#pragma once

#include <vector>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// Two components within one main lobe form one region locked to one master, whose instantaneous
// frequency then wanders with their beat; stretched as it stands, the beat is slowed and the held
// partial's energy leaves its frequency. While a region holds a partial that was steady for a
// window before its level rose, each of its bins keeps the partial's frequency and only its own
// analysed deviation from it: its synthesis phase is its analysis phase carried along the
// partial's track, so the partial keeps its level and phase and the beat its rate. The hold ends
// once the region is back at the partial's frequency and level, or steady elsewhere, for a window.
class HeldPartialTrack {
 public:
  // Main thread: room for spectra of `bins` bins `binHz` apart.
  void prepare(int bins, double binHz);
  // Any thread: no partial is tracked, as before the first frame.
  void reset();
  // A new frame: the tracks of the last one are the ones that go on.
  void beginFrame() { ++mFrame; }
  // The region [pos, off] locked to `master` of a frame with instantaneous frequencies `freq` (Hz)
  // and amplitudes `amp` (`ampStride` values apart), `size` bins, read `analysisStep` samples after the last frame and
  // synthesised `synthesisStep` after it, through a window of `windowSize`: takes up the track of
  // the last frame's partial in the region and, while it is held, rescales the region's
  // deviations from its frequency by analysisStep / synthesisStep.
  void follow(float* freq, float const* amp, int ampStride, int size, int master, int pos, int off, double analysisStep,
              double synthesisStep, int windowSize);
  // The region [pos, off] around `master` of a frame that carries its partial from before an
  // attack: the partial's track goes on unchanged.
  void keep(int pos, int off, int master);
  // Whether the region around `master` was held in the last frame followed.
  bool holding(int master) const;

 private:
  struct Track {
    float freq = 0.0f, amp = 0.0f;  // the partial's steady frequency and level
    float last = 0.0f;              // the master's frequency when the region left the partial
    long frame = -2;                // the frame that last followed it
    int steady = 0;                 // frames in a row at the partial's frequency and level
    int away = 0;                   // frames in a row away from them
    bool held = false;
    int bin = -1;  // the bin nearest freq, -1 for none: a region holds the partial if it holds the bin
  };
  int binOf(float freq) const;
  void advance(Track& t, float f, float a, int window) const;
  // The last frame's track whose partial lies in [pos, off], a held one first, then the one
  // nearest `master`; -1 when there is none.
  int find(int pos, int off, int master, int size) const;

  std::vector<Track> mTracks;  // per bin, the track whose master it was
  float mBinHz = 0.0f;
  long mFrame = 0;
  // The frames in a window, for the window and analysis step they were last worked out for.
  int mWindowSize = -1;
  double mWindowStep = 0.0;
  int mWindowFrames = 1;
};

QLN_END_NAMESPACE
