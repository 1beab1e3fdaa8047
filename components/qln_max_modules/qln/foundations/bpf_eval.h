// Reading a breakpoint record as a function of its abscissa: linear evaluation, evaluation
// that keeps zeros, the mean over an interval, removing the nearest point, reading a point.
#pragma once

#include "qln/foundations/bpf_file.h"

QLN_BEGIN_NAMESPACE

// Linear interpolation, held at the first and last values outside the points. 0 for a null
// or empty record.
float bpf_EvalBreakPoint(BreakPoint const* record, float x);

// As bpf_EvalBreakPoint, but 0 on every segment that touches a zero value.
float bpf_EvalBreakPointForceZeros(BreakPoint const* record, float x);

// The mean of the piecewise-linear function between a and b (either order), held at the end
// values outside the points. 0 for a null or empty record.
float bpf_EvalMeanBreakPoint(BreakPoint const* record, float a, float b);

// Removes the point at x, or the nearer of the two around it (the later one on a tie); the
// first or last point when x lies outside. Nothing for a null or empty record.
void bpf_ExtractBreakPoint(BreakPoint* record, float x);

// Point `index` into x and y; false (outputs untouched) when no such point exists.
bool bpf_GetBreakPoint(BreakPoint const* record, int index, float* x, float* y);

QLN_END_NAMESPACE
