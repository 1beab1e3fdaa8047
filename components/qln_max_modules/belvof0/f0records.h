// The C-style records the f0 estimator takes and gives: spectrum bins, peaks, histogram maxima,
// ranked candidates, and the work records of the candidate-evaluation method.
#pragma once

namespace BelvoF0 {

// One spectrum bin: linear magnitude, then a value the estimator neither reads nor writes.
struct struct_fft {
  float mag;
  float unused;
};

// One spectral peak; entry 0 of a peak list is the dummy {0, 0, 1, 0}.
struct struct_pics {
  float freq;      // Hz
  float ampl;      // dB above the normalised floor
  float ampl_lin;  // linear, after normalisation
  float salience;  // summed lobe magnitude
};

// One maximum of the histogram's band sums; f0 0 until it has been used.
struct struct_pics_histo {
  int k;
  float f0;
};

// One candidate; a table is 3 rows of 5 kept in decreasing score, f0 0 marking an empty slot.
struct struct_resultats {
  float f0;
  float score;
  float ampl_reelle;      // harmonic energy in the input's amplitude scale
  float coeff_bon_pitch;  // weighted harmonic level over the total peak level
};

// One peak of the candidate method's work list: frequency and pre-processed amplitude.
struct LocPics {
  float freq;
  float amp;
};

// One node of the Viterbi lattice.
struct NodeInfo {
  int prev;
  float score;
  float x;
  float amp;
};

// One entry of the candidate method's best list; cost 1 means nothing found.
struct Estimate {
  float f0;
  float cost;
};

// One point of the harmonic-level hull of the irregularity measure.
struct HullPoint {
  float x;
  float y;
};

}  // namespace BelvoF0
