// The do-nothing module: sources, pass-throughs and sinks for chains that only need to
// move frames, such as the ends of a test chain.
#include "qln/modules/module/VoidModule.h"

#include "qln/modules/frames/DataFrame.h"

QLN_BEGIN_NAMESPACE

VoidModule::VoidModule(Globals* globals, int32_t sex, int32_t canal, int32_t size, int32_t code) : mSize(size) {
  mName = "void module";
  mGlobals = globals;
  mSex = sex;
  mCanal = canal;
  mOutCode = code;
  mType = eUnknownModuleType;
}

DataFrame* VoidModule::connect(DataFrame* in) {
  if (mSex != female && !mOutput) {
    int32_t const size = in ? in->size() : mSize;
    mOutput = new_connexion(size, mOutCode, in ? in->fhead.mHasExt : false, lorvek::allocator::aligned_allocator<float>());
    mOutput->mWriter = this;
  }
  return Module::connect(in);
}

int32_t VoidModule::run(bool newInput) {
  ++mRunCount;
  if (!mInput) return ISZERO;
  bool const eof = mInput->fhead.mEndOfInput;
  if (newInput && mOutput) {
    mOutput->fhead.assignBase(mInput->fhead);
    mOutput->mIsZero = mInput->mIsZero;
  }
  return eof ? ISEOF : ISZERO;
}

void VoidModule::reset() { mRunCount = 0; }

QLN_END_NAMESPACE
