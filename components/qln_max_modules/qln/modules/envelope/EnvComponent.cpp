// The content check that closes an envelope transformation: the transformed envelope must be
// complete, or must hold the same parts as the frame's envelope it is a ratio for.
#include "qln/modules/envelope/EnvComponent.h"

#include "qln/foundations/QLNMessages.h"

QLN_BEGIN_NAMESPACE

void testEnvelopeContent(EnvComponent<float, false> const& env, EnvComponent<float, false> const& reference,
                         bool complete) {
  if (complete) {
    if (env.mCont == eEnvComplete) return;
    ComplexMessageBlocked("transformedEnv %d != %d\n", env.mCont, static_cast<int>(eEnvComplete));
    throw InternalError("qln::EnvelopeProcessor::transformEnvelope:: output envelop is not complete\n", -1);
  }
  if (env.mCont == reference.mCont) return;
  ComplexMessageBlocked("(ana->mvEnv.mCont %d) != (mvEnvAmpTransformed.mCont = %d)\n", env.mCont, reference.mCont);
  throw InternalError("qln::EnvelopeProcessor::transformEnvelope:: final envelop content is not synchronized\n", -1);
}

QLN_END_NAMESPACE
