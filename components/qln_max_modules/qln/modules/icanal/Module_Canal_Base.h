// Base of every input channel module (sound, spectral and analysis-data input): the head of
// a processing patch, which produces frames and reads none.
#pragma once

#include "qln/modules/module/Module.h"

QLN_BEGIN_NAMESPACE

class Module_Canal_Base : public Module {
 public:
  static ModuleID const mCanalBaseID;

  Module* matchesType(ModuleID const& id) override;
  // An input channel has no upstream module: it is never connected to a frame.
  DataFrame* connect(DataFrame* in) override;
  bool useBlocking() const override;

  // True when the channel reads its input forwards; the chain builder asks it right after
  // making the channel.
  virtual bool is_forward() const;

 protected:
  // The fields of a connected head of a patch: channel `channel` of input `canal`.
  void setHead(Globals* g, ModuleTypesE type, int channel, int canal);
};

QLN_END_NAMESPACE
