// One segment of the mapping from source time to output time, with the header of the
// frame it came from; the synthesis and the resampler queue and recycle them.
#pragma once

#include "qln/modules/frames/FrameHeader.h"

QLN_BEGIN_NAMESPACE

class SegInfo {
 public:
  SegInfo(double begin, double end, double factor, FrameHeaderBase const& header,
          FrameAllocator const& alloc = FrameAllocator())
      : mBegin(begin), mEnd(end), mOriToVSegFactor(factor), mHeader(alloc) {
    mHeader = header;
  }
  // A record with an empty header, as the pools make them: no empty header made to copy from.
  SegInfo(double begin, double end, double factor, FrameAllocator const& alloc = FrameAllocator())
      : mBegin(begin), mEnd(end), mOriToVSegFactor(factor), mHeader(alloc) {}
  // Re-initialises a recycled record.
  void set(double begin, double end, double factor, FrameHeaderBase const& header) {
    mBegin = begin;
    mEnd = end;
    mOriToVSegFactor = factor;
    mHeader = header;
  }

  double mBegin;            // output samples
  double mEnd;              // output samples
  double mOriToVSegFactor;  // output time per source time inside the segment
  FrameHeaderBase mHeader;
};

QLN_END_NAMESPACE
