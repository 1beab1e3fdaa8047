// The cross-synthesis, source-filter and resampling set-ups: each writes its argument
// vector, creates the instance and wraps it in a handle with its real-time slots.
#pragma once

#include "qln/core/ArgumentVector.h"
#include "qln/core/qln_interface.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class QLNConfigInfo;

// The source-filter vector and the slots it made (-1 where none was made).
struct SourceFilterPlan {
  ArgumentVector args;
  int f0MaxIdx = -1, filterF0MaxIdx = -1, lpcOrderIdx = -1, filterLpcOrderIdx = -1;
  int rescaleIdx0 = -1, rescaleIdx1 = -1, filterRescaleIdx0 = -1, filterRescaleIdx1 = -1;
};

ArgumentVector planCrossX(int channels, int window0, int window1, int fftOversampling, int rate, double oversamp,
                          double x0, double x1, double y0, double y1, double q, double phaseSync, int switches);
SourceFilterPlan planSourceFilter(int channels, int sourceWindow, int filterWindow, int fftOversampling, int rate,
                                  double oversamp, FilterFeatureSelectorE selector, SourceRescalingParams const* source,
                                  EnvelopeParams const& filter);
ArgumentVector planResample(int channels, int blockFrames, int inRate, int outRate, int resS);

// Each returns null when the instance cannot be made, the reason in the error store.
QLNConfigInfo* init_crossX(int channels, int window0, int window1, int fftOversampling, int rate, double oversamp,
                           double x0, double x1, double y0, double y1, double q, double crossExp, int outBufferFrames,
                           double phaseSync, int switches);
QLNConfigInfo* init_source_filter(int channels, int sourceWindow, int filterWindow, int fftOversampling, int rate,
                                  double oversamp, FilterFeatureSelectorE selector, SourceRescalingParams const* source,
                                  EnvelopeParams const& filter, RescalingFactors const* factors, int outBufferFrames,
                                  bool preroll);
QLNConfigInfo* initResample(int channels, int blockFrames, int inRate, int outRate, int resS);

QLN_END_NAMESPACE
