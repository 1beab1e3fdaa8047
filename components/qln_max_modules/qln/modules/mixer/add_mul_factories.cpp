// The factories of the mixer with the addition or the multiplication model.
#include <cstdio>
#include <memory>

#include "qln/foundations/QLNMessageCatalogue.h"
#include "qln/foundations/QLNMessageOutput.h"
#include "qln/foundations/file_utils.h"
#include "qln/modules/mixer/Module_Mixer.h"
#include "qln/modules/mixer/SPAdd.h"
#include "qln/modules/mixer/mixer_factories.h"

// Each factory makes a mixer, gives it ownership of a model and releases it to the caller. The
// addition model also loads the first line of its coefficient file, which serves as both
// interpolation points and as the mixer's starting weights.
QLN_BEGIN_NAMESPACE

Module* new_spadd(Globals* g, char const* file, Parametres* p, int channel) {
  std::unique_ptr<Module_Mixer> mixer(new_mixer(g, p, channel));
  mixer->mName = "spectral addition module";
  auto* model = new SPAdd;
  mixer->mModel.reset(model);
  model->mFileName = file;
  // An absent or empty name leaves the weights as new_mixer set them, and no file is opened.
  if (!file || !*file) return mixer.release();
  model->mFile = openParamFile(file, false);
  double* c = model->mNextCoef;
  if (std::fscanf(model->mFile, "%lf %lf %lf \n", &model->mNextTime, &c[0], &c[1]) == EOF)
    MessageDie("\n*** ERROR: %s\n", LookupMessage("mixer:fileempty"));
  model->mPrevCoef[0] = c[0];
  model->mPrevCoef[1] = c[1];
  // Both points hold equal weights, so interpolating up to the first time yields those weights
  // unchanged.
  model->mPrevTime = model->mNextTime - 4.611686018427388e18;
  mixer->mAmpConst1 = static_cast<float>(c[0]);
  mixer->mAmpConst2 = static_cast<float>(c[1]);
  return mixer.release();
}

Module* new_spmul(Globals* g, char const* file, Parametres* p, int channel) {
  std::unique_ptr<Module_Mixer> mixer(new_mixer(g, p, channel));
  mixer->mName = "spectral multiplication module";
  mixer->mModel.reset(new SPMul);
  mixer->mModel->mFileName = file;
  return mixer.release();
}

QLN_END_NAMESPACE
