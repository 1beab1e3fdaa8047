// How the sound output is written: name, format, normalisation, channel and information
// switches.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class ParametresOcanalSon {
 public:
  ParametresOcanalSon() = default;
  ParametresOcanalSon(ParametresOcanalSon const&) = delete;
  ParametresOcanalSon& operator=(ParametresOcanalSon const&) = delete;

  bool mOutSet = false;                  // the sound format was given ("-Os")
  std::string mOutFileName = "stdout";   // copied from the output name by the main routine
  int32_t mOutHeaderKind = 0;
  uint64_t mReservedWord = 0;            // carried for the output channel
  int32_t mOutSampSize = 2;              // sample size code
  int32_t mOutSampCode = 1;
  int32_t mChannelLayout = 1;            // 1, 2, 4 for that many channels, 5 for any other
  int32_t mNormMode = 0;                 // 0 none ("-nn"), 1 on ("-norm")
  float mNormValue = 0.0f;
  float mOutTValue = 0.0f;               // "-T"; 0 gives 0.1
  int32_t mInPlace = 0;
  int32_t mReservedValue = -1;           // carried for the output channel
  int32_t mOutChannel = -1;              // 0-based; -1: all
  std::string mTiRel;                    // time reference text; empty: none
  bool mInfo = true;
  bool mMeta = false;
  bool mReservedSwitchA = false;         // carried for the output channel, as the next ones
  bool mReservedSwitchB = false;
  std::unique_ptr<char[]> mReservedBuffers[3];  // owned buffers of the output channel
  std::string mReservedText;
  std::string mOutFilePattern;
  std::vector<std::string> mOutFilePatternValues;
};

QLN_END_NAMESPACE
