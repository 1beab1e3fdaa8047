// The factory of the mixer with the cross-synthesis model: constant coefficients, a
// coefficient file, or five real-time slots named by a selector.
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "qln/core/Globals.h"
#include "qln/foundations/QLNMessageCatalogue.h"
#include "qln/foundations/QLNMessageOutput.h"
#include "qln/foundations/file_utils.h"
#include "qln/modules/mixer/Module_Mixer.h"
#include "qln/modules/mixer/SPCross.h"
#include "qln/modules/mixer/mixer_factories.h"

// Builds the mixer and its model, sets the phase switch and the exponent, and then picks one of
// three coefficient sources from the argument. With no argument the mixer's coefficients stand, a
// selector binds them to real-time slots, and other text is opened as a file whose first line
// supplies the starting values.
QLN_BEGIN_NAMESPACE

namespace {

// Tests only the character set and the two end markers. A bare "@@" therefore passes here and is
// turned down by parseCrossSelector.
bool isSelector(char const* arg) {
  size_t const n = std::strlen(arg);
  return n >= 2 && arg[0] == '@' && arg[n - 1] == '@' && std::strspn(arg, "@ 0123456789,") == n;
}

[[noreturn]] void fileEmpty() { MessageDie("\n*** ERROR: %s\n", LookupMessage("mixer:fileempty")); }

}  // namespace

Module* new_cross(Globals* g, char const* arg, Parametres* p, int channel) {
  std::unique_ptr<Module_Mixer> mixer(new_mixer(g, p, channel));
  mixer->mName = "spectral cross mixing module";
  auto* model = new SPCross;
  mixer->mModel.reset(model);
  model->mFileName = arg;
  model->mSpsScale = p->mPsCross;
  model->mAmp2Exp.mText = p->mCrossExp;
  model->mAmp2Exp.init_from_local(g->mRtParams, channel, 0.5f);
  if (!arg || !*arg) return mixer.release();

  float* coef = mixer->coefficients();
  if (isSelector(arg)) {
    int32_t slots[5];
    if (!parseCrossSelector(arg, slots)) fileEmpty();
    mixer->mRtIndex.assign(slots, slots + 5);
    int const top = *std::max_element(slots, slots + 5);
    auto& rt = g->mRtParams;
    // The table only grows, and new entries are NaN until set. For "@4,5,6,7,9@" it needs 10
    // entries, and a newly added slot 8 stays NaN.
    if (top >= rt.size()) rt.resize(top + 1, std::numeric_limits<double>::quiet_NaN());
    // Seeds the slots with the current coefficients; if a slot is named twice, the later
    // coefficient wins.
    for (int k = 0; k < 5; ++k) rt[slots[k]] = coef[k];
    return mixer.release();
  }

  model->mFile = openParamFile(arg, false);
  double* c = model->mNextCoef;
  if (std::fscanf(model->mFile, "%lf %lf %lf %lf %lf %lf \n", &model->mNextTime, &c[0], &c[1], &c[2], &c[3], &c[4]) ==
      EOF)
    fileEmpty();
  model->mPrevTime = model->mNextTime - 4.611686018427388e18;
  // Equal values at both points keep the coefficients constant up to the first time in the file.
  std::copy(c, c + 5, model->mPrevCoef);
  for (int k = 0; k < 5; ++k) coef[k] = static_cast<float>(c[k]);
  return mixer.release();
}

QLN_END_NAMESPACE
