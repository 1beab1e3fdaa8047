// Where a stretched attack sounds: an attack is moved in the attack frame's grain to the stretched
// time of its onset, a longer one also in the next frame's, and the attack is taken out of the
// frames after it, whose free phases would place it in their grains before their start, from
// where it wraps round to the end.
#pragma once

#include "lorvek/lorvek_dense_vector.h"
#include "lorvek/lorvek_indices.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class AnaFrame;
class FrameHeader;
struct fft_list_s;

class AttackRemoval {
 public:
  AttackRemoval() = default;
  AttackRemoval(AttackRemoval const&) = delete;
  AttackRemoval& operator=(AttackRemoval const&) = delete;
  ~AttackRemoval();

  // Main thread: the buffers and transforms of frames of `fftSize` points.
  void prepare(int fftSize);
  void forget() { mKept = false; }

  // Keeps the attack of the attack frame `F`, from its onset to its end: the impulse response of
  // its reset bins through the analysis window `window` (the frame's window size of values; null
  // when there is none, and nothing is kept).
  // The attack is then moved so that a synthesis at `stretch`, which places the frame's centre at
  // its stretched time and leaves the attack in it unstretched, sounds its onset at its stretched
  // time: a click (above half its peak for at most 1.5 ms) in every reset bin, a longer attack in
  // the reset bins it makes (kOwnLevel above what the frames before it held); a longer attack
  // goes on in the next frame, which follows the move. `raw`: the frame's complex spectrum (the
  // transform as it came, not centred) follows.
  // `next`: the frame after it as the synthesis will take it, when it will go on from this one
  // (null otherwise); a longer attack moves only when it does.
  void capture(AnaFrame& F, AnaFrame const* next, float const* window, double sampleRate, double stretch, bool raw);
  // The first frame `F` after a longer attack, which its free phases would leave holding the
  // attack where its own grain places it, ahead of the moved onset: the bins that moved with the
  // attack restart (`reset`) with the frame's samples moved as the attack was, so that the two
  // grains carry one attack at one time. False, and nothing done, for any other frame.
  bool follow(AnaFrame& F, float const* window, LorvekVector<BoolEl>& reset, double sampleRate, double stretch,
              bool raw);
  // Takes the kept attack out of the reset bins of the later frame `F`, as far as a synthesis at
  // `stretch` places it before the start of `F`'s grain; `raw`: the frame's complex spectrum
  // (the transform as it came, not centred) follows.
  void remove(AnaFrame& F, float const* window, double sampleRate, double stretch, bool raw);

 private:
  // Whether the frame of header `next` lies whole samples after the attack frame, close enough to
  // hold the attack, with the attack frame's window and room for its restart record.
  bool carries(FrameHeader const& next, double sampleRate) const;

  int mN = 0;
  fft_list_s* mPlans = nullptr;
  LorvekVector<float> mWork;           // a packed spectrum or a signal of mN samples
  LorvekVector<float> mAttack;         // the attack's samples without the window, from mOnset
  LorvekVector<float> mMoved;          // the next frame's samples of those bins, moved
  LorvekVector<unsigned char> mBins;   // the attack frame's reset bins
  LorvekVector<unsigned char> mOwn;    // those that move with the attack
  bool mAnyHeld = false;               // a reset bin does not move with it
  int mOnset = 0;                      // window position of mAttack[0] in the attack frame
  int mWindow = 0;                     // the attack frame's window size
  double mAdvance = 0.0;               // samples the attack was moved earlier in its grain
  double mTime = 0.0;                  // the attack frame's input time, s
  double mRecord[4] = {};              // its restart record, start and end as original times
  bool mKept = false;                  // an attack is kept for the frames after it
  bool mFollow = false;                // a longer attack waits for the next frame
};

QLN_END_NAMESPACE
