// One analysis segment of the sound input channel: its point times, the factors at the
// points and per sub-segment, and the displacement of the read position it causes.
#pragma once

#include "lorvek/lorvek_dense_vector.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

struct SegDisplacement {
  explicit SegDisplacement(int points) {
    mTimes.reserve(points);
    mTransp.reserve(points);
    mPointEnvFactor.reserve(points);
    mSubDilation.reserve(points);
  }

  lorvek::LorvekVector<double> mTimes;           // samples: first = start, last = end
  lorvek::LorvekVector<double> mTransp;          // transposition factor at each point
  lorvek::LorvekVector<double> mPointEnvFactor;  // envelope factor at each point
  lorvek::LorvekVector<double> mSubDilation;     // stretch of each sub-segment
  double mMeanFactor = 1.0;  // mean stretch times the mean inverse uncompensated transposition
  double mDispl = 0.0;       // samples: segment length, the read position's displacement
};

// v becomes the two values a, b (a segment of one span).
inline void setPair(lorvek::LorvekVector<double>& v, double a, double b) {
  v.resize(2);
  v[0] = a;
  v[1] = b;
}

QLN_END_NAMESPACE
