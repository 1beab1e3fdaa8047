// Base class of every processing module: reads the previous module's output frame, writes
// its own, and reports a run status to the chain driver at every step.
#pragma once

#include <cstdint>

#include "qln/foundations/ModuleTypes.h"
#include "qln/foundations/qln_namespace.h"
#include "qln/modules/module/ModuleID.h"
#include "qln/modules/module/RunStatus.h"

QLN_BEGIN_NAMESPACE

class DataFrame;
class Globals;

class Module {
 public:
  // Connection kind: input channels only write (male, the head of a patch), output channels
  // only read and own no output frame (female), analyses read and write (bi), the synthesis
  // is hetero; a mixer joined into a patch by add_patch is mixed.
  enum SexE : int32_t { hetero = 0, bi = 1, male = 2, female = 3, mixed = 4 };

  Module() = default;
  Module(Module const&) = delete;
  Module& operator=(Module const&) = delete;

  // The module itself when `id` names its class or one of its bases, else null.
  virtual Module* matchesType(ModuleID const& id);
  virtual int32_t run(bool newInput) = 0;
  virtual void print();
  // Subclasses create their output frame first (unless female) and end with this one.
  virtual DataFrame* connect(DataFrame* in);
  virtual bool useBlocking() const;
  virtual void reset();
  virtual ~Module();

  char const* mName = nullptr;  // display name, not owned
  DataFrame* mInput = nullptr;  // not owned; null until connect
  DataFrame* mOutput = nullptr;  // owned
  int32_t mSex = hetero;
  Globals* mGlobals = nullptr;  // not owned
  ModuleTypesE mType = static_cast<ModuleTypesE>(0);
  int32_t mOutCode = 4096;  // data code given to the output frame
  int32_t mTrack = 0;       // audio channel of the input sound
  int32_t mConnected = 0;
  int32_t mCanal = 0;       // engine input served (0 or 1)
  int32_t mRefCount = 0;    // holders of the module (refcnt_ptr); destroyed when it drops to 0
  bool mTrace = false;      // prints a line per insertion and step
};

QLN_END_NAMESPACE
