// The FFT front module: windows each input frame and computes exactly the spectrum forms that
// the analyses behind it asked for through their input's request word.
#pragma once

#include "lorvek/lorvek_dense_vector.h"
#include "qln/modules/module/Module.h"

QLN_BEGIN_NAMESPACE

class DataFrame;
class FftFrame;
class ParametresAnalyseur;
class SWindow;
struct fft_list_s;

// Request-word bits: which spectrum forms the front module writes into its output frame.
enum FftRequestE : int {
  eReqSignal = 0x001,         // windowed signal
  eReqComplex = 0x002,        // zero-phase complex spectrum
  eReqAmp = 0x004,
  eReqPhase = 0x008,
  eReqFreq = 0x010,           // instantaneous frequency
  eReqTimeReass = 0x020,
  eReqTimeReassD = 0x040,     // squared cross power of the time reassignment
  eReqFreqReass = 0x080,
  eReqComplexTrend = 0x100,   // complex spectrum with its linear phase
  eReqSignalIfEnv = 0x200,    // signal only for frames whose envelope factor is not 1
};

class Fft_Module : public Module {
 public:
  Fft_Module() = default;

  int32_t run(bool newInput) override;
  void print() override;
  DataFrame* connect(DataFrame* in) override;
  void reset() override;
  ~Fft_Module() override;

  // Transform of one frame into the storage that output.mCplx views, then the time data (T)
  // and the frequency data (D) as asked.
  void calcSpecs(SWindow const& window, DataFrame const& input, FftFrame& output, bool treass, bool freqReass,
                 bool treassD);

  double mSampleRate = 0.0;
  int mFftSize = 2;
  LorvekVector<float> mPrevPhase;           // N/2+1 phases of the previous frame
  LorvekVector<cplx<float>> mReassScratch;  // N/2+1 values for T and D
  bool mFirstFrame = true;
  bool mPartial = false;
  // Holds the plan of mFftSize from connection on, so no frame locks the global plan list.
  fft_list_s* mFftList = nullptr;

 private:
  // The forms this frame asks for, decoded from the request word.
  struct Wanted {
    bool signal, complex, trend, amp, phase, freq, freqReass, timeReass, dd;
    bool any() const { return complex || trend || amp || phase || freq || freqReass || timeReass || dd; }
  };
  Wanted wanted(DataFrame const& in) const;
  void runZero(Wanted const& w, int L);
  void runPartial(Wanted const& w, FftFrame const& in, int L);
  void runNormal(Wanted const& w, SWindow const& window, DataFrame const& in, int L);
};

// A new, unconnected front module for `channel` of input `track`; its FFT size is the
// smallest power of two at least the requested one (and at least 2).
Fft_Module* new_raw_fft(Globals* globals, int channel, int track, ParametresAnalyseur& params, bool partial);

QLN_END_NAMESPACE
