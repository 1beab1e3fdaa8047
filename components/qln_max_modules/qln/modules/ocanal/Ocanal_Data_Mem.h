// The analysis-data output channel: turns each analysed frame into tagged records and queues
// them in the instance's record queue, recycling consumed records.
#pragma once

#include "qln/modules/frames/IODataTag.h"
#include "qln/modules/module/Module.h"

QLN_BEGIN_NAMESPACE

class Ocanal_Data_Mem : public Module {
 public:
  Ocanal_Data_Mem(Globals* instance, int channel);
  ~Ocanal_Data_Mem() override;

  Module* matchesType(ModuleID const&) override { return nullptr; }
  int32_t run(bool newInput) override;
  void print() override;
  DataFrame* connect(DataFrame* in) override;
  bool useBlocking() const override { return false; }
  void reset() override;

  template <class R>
  using Pool = QLNQueue<R*>;

  // Records not yet queued, one pool per kind.
  Pool<DataFrameTagged> mDataFramePool{true};
  Pool<FftFrameTagged> mFftFramePool{true};
  Pool<F0InfoTagged> mF0Pool{true};
  Pool<TransientInfoTagged> mTransientPool{true};
  Pool<FormantInfoTagged> mFormantPool{true};
  Pool<VufInfoTagged> mVufPool{true};
  Pool<AmPhFrSpecInfoTagged> mAmPhFrPool{true};
  Pool<ComplexSpecInfoTagged> mComplexPool{true};

 private:
  // A record of kind R: a consumed one of the instance's queue, else one of the pool, else new.
  template <class R>
  R* acquire(Pool<R>& pool);
  void queue(IODataTag* record);
  void fillBands(TransientInfoTagged& record, DataFrame const& in) const;
  void fillPools(DataFrame const& in);

  int mFrameSize = 0;
  bool mRecycled = false;  // the record being filled came from the instance's queue
};

QLN_END_NAMESPACE
