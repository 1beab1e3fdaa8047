// Everything an engine file needs to print or throw catalogue messages: look-up, output,
// and the exception family.
#pragma once

#include "qln/foundations/QLNError.h"
#include "qln/foundations/QLNMessageCatalogue.h"
#include "qln/foundations/QLNMessageOutput.h"
