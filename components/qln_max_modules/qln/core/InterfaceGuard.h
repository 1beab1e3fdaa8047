// The frame every C-linkage entry point runs in: the floating-point guard, and every
// exception turned into the call's failure value with its text stored.
#pragma once

#include <exception>

#include "qln/core/ErrorStore.h"
#include "qln/core/QLNConfigInfo.h"
#include "qln/core/QLNFloatingPointMode.h"

QLN_BEGIN_NAMESPACE
namespace interface_guard {

inline QLNConfigInfo* info(QLN_handleS* h) { return static_cast<QLNConfigInfo*>(h); }

// Runs `body` under the guard; an exception stores its text and gives `failure`.
template <class R, class F>
R guarded(char const* label, R failure, F&& body) {
  qln_internal::QLNFloatingPointMode const guard(label);
  try {
    return body();
  } catch (std::exception const& e) {
    storeErrorMessage(e);
  } catch (...) {
    setErrorMessage("unknown exception caught in the engine interface");
  }
  return failure;
}

template <class F>
void guardedVoid(char const* label, F&& body) {
  guarded(label, 0, [&] {
    body();
    return 0;
  });
}

// The setters of one handle's real-time controls: null is nothing.
template <class F>
void withHandle(QLN_handleS* h, char const* label, F&& body) {
  if (!h) return;
  guardedVoid(label, [&] { body(*info(h)); });
}

}  // namespace interface_guard
QLN_END_NAMESPACE
