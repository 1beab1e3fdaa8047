// The settings of the f0 analysis as its option text gives them: estimation method and its
// weights, f0 and analysis limits, smoothing lengths, candidate count and confidence rating.
#pragma once

#include <optional>
#include <string>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

struct F0RaterSettings {
  float quantStep = 1.2f;  // ratio between the f0 bands of the rating windows
  int windowFactor = 4;    // rating window length in periods
  int partialCount = 10;
  bool demodulate = false;
};

struct F0Options {
  double fl = -1;  // lower analysis frequency; not positive: none
  double fmax = 3500;
  double f0min = 50;
  double f0max = 1000;
  double erbFreq = 229;
  double antiWeight = 1;
  double iprimesWeight = 1;
  double diffStatWeight = 1;
  double maxAbsFreqDif = 0.9;
  double dfStd = 0.3;
  double envWeight = 0.14;
  double specMatchWeight = 0.26;
  double centroidNorm = 40;
  double primesWeightExp = 0.5;
  double preProcessExp = 1.0;
  bool preProcessGiven = false;
  bool dip = false;
  bool viterbi = false;
  bool histogram = true;
  bool salience = false;
  bool salienceGiven = false;
  int preLength = 1;  // odd; 1 is off
  bool preWeighted = false;
  int postLength = 1;  // odd; 1 is off
  int count = 1;       // candidates reported
  std::optional<double> subdivision;
  std::optional<float> ampThreshDB;  // for the estimator's setAmpThreshParam
  bool rater = false;
  F0RaterSettings raterSettings;
  std::optional<double> confidenceFilter;
};

// Reads the option text into `o` (which holds the defaults or earlier values). Tokens are
// runs of characters other than ",", ";", "/" and blank; unknown tokens warn. A text of
// separators only, or presmoothing given twice, is a ParameterError.
void parseF0Options(std::string const& text, F0Options& o);

QLN_END_NAMESPACE
