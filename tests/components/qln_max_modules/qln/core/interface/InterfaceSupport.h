// Test support of the interface tests: the library started with the shipped catalogue, and
// the stored error text as a string.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "../../test_support/ShippedCatalogue.h"
#include "libfft/fft_plan_cache.h"
#include "qln/core/QLNLibrary.h"
#include "qln/core/qln_interface.h"

namespace qln_test {

class InterfaceEnvironment : public testing::Environment {
  void SetUp() override {
    QLN_NAMESPACE::initLibrary(false);
    loadShippedCatalogue();
    QLN_NAMESPACE::lf_set_plan_rigor(QLN_NAMESPACE::lf_PlanEstimate);  // plans are not under test here
  }
};

inline std::string errorText() {
  char buf[256];
  qln_getErrorMessage(buf, sizeof buf);
  return buf;
}

}  // namespace qln_test
