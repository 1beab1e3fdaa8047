// The sound output channel: the end of a patch whose result is sound; it stores its channel's
// samples into the engine's output buffer and keeps the engine-wide output state.
#pragma once

#include "qln/modules/module/Module.h"

QLN_BEGIN_NAMESPACE

class Ocanal_Mem : public Module {
 public:
  Ocanal_Mem(Globals* g, int channel);

  int32_t run(bool newInput) override;
  void print() override;
  DataFrame* connect(DataFrame* in) override;
  void reset() override;

 private:
  bool isLastChannel() const;
  // The buffer, the clip mark and the output position back to their start.
  void resetOutput();
};

// The sound output channel of channel `channel`; stops the engine (MessageDie) for an output
// format other than 4-byte floats.
Module* new_ocanal_mem(Globals* g, int channel);

QLN_END_NAMESPACE
