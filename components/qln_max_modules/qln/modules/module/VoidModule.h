// A module that does no processing: at the head of a chain it offers an empty frame at
// every step, inside a chain it passes the header of its input on, at the end it only reads.
#pragma once

#include <cstdint>

#include "qln/modules/module/Module.h"

QLN_BEGIN_NAMESPACE

class VoidModule : public Module {
 public:
  // `sex` male (a source), bi (a pass-through) or female (a sink); `size` and `code` shape
  // the output frame of a source.
  VoidModule(Globals* globals, int32_t sex, int32_t canal = 0, int32_t size = 0, int32_t code = 4096);

  int32_t run(bool newInput) override;
  DataFrame* connect(DataFrame* in) override;
  void reset() override;

  // Number of run calls since construction or reset.
  int64_t runCount() const { return mRunCount; }

 private:
  int32_t mSize;
  int64_t mRunCount = 0;
};

QLN_END_NAMESPACE
