// The confidence of each f0 estimate: the periodicity of the frame's signal at the estimated
// period (normalised autocorrelation corrected for the window) times the share of spectral
// energy above the valley below the f0 peak. Frames wait in a queue until their estimate.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "libfft/SWindow.h"
#include "lorvek/lorvek_dense_vector.h"
#include "qln/foundations/QLNQueue.h"
#include "qln/modules/analyse/f0/F0Demodulator.h"
#include "qln/modules/analyse/f0/F0Options.h"

QLN_BEGIN_NAMESPACE

class DataFrame;
class Fft;
class Module_Analyseur;

class ConfidenceRater {
 public:
  struct FrameData {
    double halfWindow = 0;  // seconds
    double time = 0;
    float f0 = 0, score = 0, amplitude = 0;
    float confidence = -1;  // -1 until rated
    bool zero = false;
    LorvekVector<float> signal;     // the frame's windowed signal
    LorvekVector<float> amplitudes;  // the frame's amplitude spectrum
  };

  explicit ConfidenceRater(Fft* owner);
  ~ConfidenceRater();
  ConfidenceRater(ConfidenceRater const&) = delete;
  ConfidenceRater& operator=(ConfidenceRater const&) = delete;

  // Settings back to their defaults (a rater kept over a new initialisation).
  void resetSettings() { mSettings = F0RaterSettings(); }
  // Validates the settings (MessageDie), sizes the band-window table for the f0 range and,
  // demodulating, makes the resampler.
  void prepare(float f0min, float f0max, std::string const& windowName);
  // At the method's connection: asks for the windowed signal, makes the band windows, the
  // inverse analysis windows, `records` frame records and, demodulating, the resampler's
  // frame, so that no step allocates.
  void connect(Module_Analyseur* shell, DataFrame* in, int records);
  // One step after the method formed its output in `out`; returns the new status.
  int run(int status, DataFrame* in, DataFrame* out);
  // Every queued record back to the pool.
  void reset();

  int bandSlots() const { return static_cast<int>(mBandWindows.size()); }
  // The rating window length for an f0 before any window is chosen: window factor x periods.
  int ratingLength(double sr, double f0) const;

  F0RaterSettings mSettings;

 private:
  using Queue = QLNQueue<FrameData*>;
  void intake(DataFrame const& in);
  void rate(Queue::iterator it);
  // The f0 track over the frame's window as map points (sample position, f0 / local f0);
  // false when it is steady enough, or jumps by an octave, so that the frame is rated as is.
  bool demodulationMap(Queue::iterator it);
  // The demodulator, once demodulation is asked for (main thread).
  void makeDemodulator();
  // Records before the window of the frame at the rating position back to the pool, one kept
  // for the f0 at the window's start.
  void trimHistory();
  // The window the rating uses for a rating length e shorter than the frame; e becomes its length.
  SWindow const& ratingWindow(int input, double f0, int& e) const;
  float periodicity(float const* x, float const* w, int e, double sr, double f0) const;
  float spectralShare(FrameData const& f) const;

  Fft* mOwner;
  double mLastMatched;
  Queue mQueue{true};
  Queue::iterator mRating = mQueue.end();
  Queue::iterator mMatching = mQueue.end();
  float mLogStep = 0;
  float mF0Min = 50, mF0Max = 1000;
  std::string mWindowName = "hanning";
  std::vector<std::unique_ptr<SWindow>> mBandWindows;
  std::vector<LorvekVector<float>> mInverseWindows;
  LorvekVector<float> mRewindowed;
  LorvekVector<float> mNormWindow;
  std::unique_ptr<F0Demodulator> mDemodulator;
  LorvekVector<float> mWarped;        // demodulated signal
  LorvekVector<float> mWarpedWindow;  // the analysis window read along the same map
  LorvekVector<double> mMapPos;       // map points: sample positions in the frame
  LorvekVector<double> mMapRate;      // and read rates f0 / local f0
  double mSampleRate = 0;
};

QLN_END_NAMESPACE
