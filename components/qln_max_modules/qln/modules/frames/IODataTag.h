// Tagged analysis records that leave the engine instead of sound, their payloads as readers
// copy them, and the instance's owning queue of them.
#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

#include "qln/foundations/QLNQueue.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class DataFrameAna;
class FftFrame;

// Record kinds; 4 and 5 are not used.
enum IODataTagE : int32_t {
  eComplexSpecTag = 0,
  eAmPhFrSpecTag = 1,
  eF0Tag = 2,
  eFormantTag = 3,
  eTransientTag = 6,
  eVufTag = 7,
  eDataFrameTag = 8,
  eFftFrameTag = 9,
};

// Base of every tagged output record; deleted through the queue or pool that owns it.
class IODataTag {
 public:
  explicit IODataTag(int32_t kind = -1) : tag(kind) {}
  IODataTag(IODataTag const&) = delete;
  IODataTag& operator=(IODataTag const&) = delete;
  virtual ~IODataTag() = default;

  int32_t tag;
};

struct ComplexSpecInfo {
  int32_t channel = 0;
  double time = 0.0;
  std::vector<std::complex<float>> spectrum;
};

struct AmPhFrSpecInfo {
  int32_t channel = 0;
  double time = 0.0;
  int32_t hasPhase = 0;  // 1 for frames with phases and phase coding
  std::vector<float> amp;
  std::vector<float> freq;
  std::vector<float> pha;
};

struct F0Info {
  int32_t channel = 0;
  double time = 0.0;
  float values[4] = {};
};

struct FormantInfo {
  int32_t channel = 0;
  double time = 0.0;
  float values[3] = {};
};

struct TransientInfo {
  int32_t channel = 0;
  double time = 0.0;
  double start = 0.0;  // seconds
  double end = 0.0;
  float value0 = 0.f;
  float value1 = 0.f;
};

// TransientInfo with the band edges copied into two arrays of the caller.
struct ExtendedTransientInfo : TransientInfo {
  float* lower = nullptr;
  float* upper = nullptr;
  int32_t capacity = 0;  // floats each array takes
  int32_t count = 0;     // bands of the record
};

struct VufInfo {
  int32_t channel = 0;
  double time = 0.0;
  float vuf = 0.f;  // Hz, never below 0
};

// The frequency bands of a transient: a rows x 2 matrix stored column by column, lower edges
// then upper edges, in Hz.
class ExtTransientInfoStorage {
 public:
  int rows() const { return mRows; }
  void resize(int rows) {
    mRows = rows;
    mData.resize(2 * static_cast<size_t>(rows));
  }
  void reserve(int floats) { mData.reserve(floats); }
  float& lower(int i) { return mData[i]; }
  float& upper(int i) { return mData[mRows + i]; }
  float lower(int i) const { return mData[i]; }
  float upper(int i) const { return mData[mRows + i]; }

 private:
  std::vector<float> mData;
  int mRows = 0;
};

template <int Tag, class Payload>
class InfoTagged : public IODataTag {
 public:
  using payload_type = Payload;
  static constexpr int32_t kTag = Tag;
  InfoTagged() : IODataTag(Tag) {}
  Payload info;
};

using ComplexSpecInfoTagged = InfoTagged<eComplexSpecTag, ComplexSpecInfo>;
using AmPhFrSpecInfoTagged = InfoTagged<eAmPhFrSpecTag, AmPhFrSpecInfo>;
using F0InfoTagged = InfoTagged<eF0Tag, F0Info>;
using FormantInfoTagged = InfoTagged<eFormantTag, FormantInfo>;
using VufInfoTagged = InfoTagged<eVufTag, VufInfo>;

class TransientInfoTagged : public InfoTagged<eTransientTag, TransientInfo> {
 public:
  ExtTransientInfoStorage bands;
};

// Whole frames, for a following instance's analysis-frame input.
class DataFrameTagged : public IODataTag {
 public:
  static constexpr int32_t kTag = eDataFrameTag;
  explicit DataFrameTagged(int size);
  ~DataFrameTagged() override;
  std::unique_ptr<DataFrameAna> frame;
};

class FftFrameTagged : public IODataTag {
 public:
  static constexpr int32_t kTag = eFftFrameTag;
  explicit FftFrameTagged(int size);
  ~FftFrameTagged() override;
  std::unique_ptr<FftFrame> frame;
};

// Records waiting for the interface's output call, in arrival order. The instance makes it
// owning: what is still queued or pooled when it ends is deleted with it.
using IODataTagQueue = QLNQueue<IODataTag*>;

QLN_END_NAMESPACE
