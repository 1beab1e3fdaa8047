// The synthesis module's construction, settings and destruction, and the window lists of
// its parameter set.
#include "qln/modules/synthese/Module_Synthese.h"

#include "qln/core/Globals.h"
#include "qln/modules/envelope/EnvelopeProcessor.h"
#include "qln/modules/peaks/PeakProcessor.h"

QLN_BEGIN_NAMESPACE

std::atomic<bool> Module_Synthese::weaksynmsg{false};

Module_Synthese::Module_Synthese(Globals* globals, int channel) : mShapeFrame(this, 0, 0, 0, 0.0) {
  mGlobals = globals;
  mTrack = channel;
  mCanal = 0;  // every synthesis module uses the first parameter set
  mType = static_cast<ModuleTypesE>(kType);
  mOutCode = eTimeSignal;
  mSex = hetero;
}

Module_Synthese::~Module_Synthese() {
  delete mEnvProc;
  delete mPeakProc;
}

int Module_Synthese::windowCount() const { return static_cast<int>(mGlobals->mWindows[mCanal].size()); }

LorvekVectorDC<float> const& Module_Synthese::windowSamples(int w) const { return mGlobals->mWindows[mCanal][w].window(); }

// The analysis window length of the set, the longest rung of its ladder.
int Module_Synthese::synthWindowLength() const { return mGlobals->mMaxWindowSize[mCanal]; }

bool Module_Synthese::useSimd() const { return mGlobals->mSseSimple; }

QLN_END_NAMESPACE
