// The beat list of "-td_beatpos": ascending beat times in seconds, read from a text stream of
// numbers separated by blanks, commas or line ends; '#' starts a comment up to the line end.
#pragma once

#include <istream>
#include <string>

#include "lorvek/lorvek_dense_vector.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// Fills `times` and returns an empty text, or returns why the list is refused (`times` then
// holds what was read before the fault).
std::string readBeatList(std::istream& in, LorvekVector<double>& times);

QLN_END_NAMESPACE
