// The seven console callbacks through which all engine output passes. The core installs one
// of its two ready-made sets (program or library) at start-up.
#pragma once

#include <cstdarg>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class P_handle;

struct QLNCallbackRec {
  // Record layout words: a version and the number of leading slots a host may replace
  // (the exit slot always stays the engine's).
  long mVersion = 2;
  long mReplaceableSlots = 6;

  void (*reportmessage)(char const* format, va_list args) = nullptr;
  void (*reporterror)(char const* format, va_list args) = nullptr;
  void (*panic)(char const* text) = nullptr;
  void (*setprogressstring)(P_handle* handle, char const* text) = nullptr;
  void (*reportprogress)(P_handle* handle, double start, double duration, double current, void* info) = nullptr;
  void (*closeprogress)(P_handle* handle) = nullptr;
  void (*exitqln)(int code) = nullptr;
};

// Filled once by init_qln_callbacks (core), read without a lock afterwards.
extern QLNCallbackRec gQLNCallbacks;

QLN_END_NAMESPACE
