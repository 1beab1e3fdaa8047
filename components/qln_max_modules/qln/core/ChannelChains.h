// Building the processing patches of an instance: one chain of modules per channel, from the
// input channel to the output channel, as the parameter records ask.
#pragma once

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class Globals;

// Builds one patch per channel into mPatches (mCurrentPatch is null afterwards), with thread
// connectors where the thread limit allows, a second input's chain joined through a mixer,
// and sizes mChannelAnalyses. A refusal (ParameterError, InternalError, a factory's error)
// ends the construction with the patch being built left in mCurrentPatch.
void build_channel_patches(Globals* instance);

QLN_END_NAMESPACE
