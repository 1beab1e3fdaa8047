// The samples of a stretched attack taken out of the frames after it: the free phases of its
// bins would place it in those grains before their start, from where it wraps round to the end.
#pragma once

#include "lorvek/lorvek_dense_vector.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class AnaFrame;
struct fft_list_s;

class AttackRemoval {
 public:
  AttackRemoval() = default;
  AttackRemoval(AttackRemoval const&) = delete;
  AttackRemoval& operator=(AttackRemoval const&) = delete;
  ~AttackRemoval();

  // Main thread: the buffers and transforms of frames of `fftSize` points.
  void prepare(int fftSize);
  void forget() { mActive = false; }

  // Keeps the attack of the attack frame `F`, from its onset to its end: the impulse response of
  // its reset bins through the analysis window `window` (the frame's window size of values).
  void capture(AnaFrame const& F, float const* window, double sampleRate);
  // Takes the kept attack out of the reset bins of the later frame `F`, as far as a synthesis at
  // `stretch` places it before the start of `F`'s grain; `raw`: the frame's complex spectrum
  // (the transform as it came, not centred) follows.
  void remove(AnaFrame& F, float const* window, double sampleRate, double stretch, bool raw);

 private:
  int mN = 0;
  fft_list_s* mPlans = nullptr;
  LorvekVector<float> mWork;           // a packed spectrum or a signal of mN samples
  LorvekVector<float> mAttack;         // the attack's samples without the window, from mOnset
  LorvekVector<unsigned char> mBins;   // the attack frame's reset bins
  int mOnset = 0;                      // window position of mAttack[0] in the attack frame
  int mWindow = 0;                     // the attack frame's window size
  double mTime = 0.0;                  // the attack frame's input time, s
  bool mActive = false;
};

QLN_END_NAMESPACE
