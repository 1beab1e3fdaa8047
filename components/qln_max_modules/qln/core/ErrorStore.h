// The process-wide text of the last failure an entry point of the interface caught, kept
// for the host to fetch; one store for all instances, written without waiting.
#pragma once

#include <exception>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// Replace the stored text, cut to its first 2047 characters; allocates nothing and never
// waits: while another thread writes, that thread's text is kept instead.
void setErrorMessage(char const* text);
void storeErrorMessage(std::exception const& e);

// Copies at most len - 1 characters and a terminating zero into `buf`; does nothing (and
// returns false) for a null buffer or len < 1.
bool getErrorMessage(char* buf, int len);

QLN_END_NAMESPACE
