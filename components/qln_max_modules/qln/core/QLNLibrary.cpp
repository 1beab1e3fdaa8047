// One-time start-up of the engine library and the installation of the callback set.

#include "qln/core/QLNLibrary.h"

#include <atomic>
#include <cstdio>

#include "qln/core/QLNCallbackSets.h"
#include "qln/foundations/ErrorFile.h"

QLN_BEGIN_NAMESPACE

namespace {
std::atomic<bool> gLibraryInitialised{false};
bool gCallbacksAreInitialized = false;  // guarded by mutex_callbacks
}  // namespace

bool initLibrary(bool programMode) {
  if (gLibraryInitialised.load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> lock(qln_internal::mutex_init_qln);
  if (gLibraryInitialised.load(std::memory_order_relaxed)) return true;
  // The locks are static objects and exist already; only the callbacks are left to set.
  init_qln_callbacks(programMode);
  gLibraryInitialised.store(true, std::memory_order_release);
  return true;
}

void init_qln_callbacks(bool programMode) {
  std::lock_guard<std::mutex> lock(qln_internal::mutex_callbacks);
  if (gCallbacksAreInitialized) return;
  qln_internal::resetErrorFileToStderr();

  QLNCallbackRec& cb = gQLNCallbacks;
  if (programMode) {
    cb.reportmessage = prg_stdcbk_reportmessage;
    cb.reporterror = prg_stdcbk_reportmessage;
    cb.panic = prg_stdcbk_panic;
    cb.setprogressstring = prg_stdcbk_setprogressstring;
    cb.reportprogress = prg_stdcbk_reportprogress;
    cb.closeprogress = prg_stdcbk_closeprogress;
    cb.exitqln = prg_stdcbk_exitqln;
  } else {
    cb.reportmessage = so_stdcbk_reportmessage;
    cb.reporterror = so_stdcbk_reporterror;
    cb.panic = so_stdcbk_panic;
    cb.setprogressstring = so_stdcbk_setprogressstring;
    cb.reportprogress = so_stdcbk_reportprogress;
    cb.closeprogress = so_stdcbk_closeprogress;
    cb.exitqln = so_stdcbk_exitqln;
  }
  gCallbacksAreInitialized = true;
}

QLN_END_NAMESPACE
