// The block of data that a module hands to the next, and the connection between them: a
// header, the data block with its complex and amplitude/phase views, and per-bin side data.
#pragma once

#include <memory>
#include <vector>

#include "lorvek/lorvek_dense_vector.h"
#include "qln/foundations/qln_namespace.h"
#include "qln/modules/frames/FrameCodes.h"
#include "qln/modules/frames/FrameHeader.h"

QLN_BEGIN_NAMESPACE

class Module;

class DataFrame {
 public:
  // Sized frame: limit `size`, data code `code`, then resize(size, false).
  DataFrame(int size, int code, bool hasExt, FrameAllocator const& alloc = FrameAllocator());
  // Empty frame (size limit 0, code 0) for a later resize(n, true) or assignTo.
  explicit DataFrame(bool hasExt, FrameAllocator const& alloc = FrameAllocator());
  DataFrame(DataFrame const&) = delete;
  DataFrame& operator=(DataFrame const&) = delete;

  virtual DataFrame* clone() const;
  virtual ~DataFrame();
  virtual DataFrame& assignTo(DataFrame const& src);

  // Resizes the data block to n (beyond the limit only with `grow`, which raises it) and
  // gives the side vectors the room the code asks for.
  void resize(int n, bool grow);
  int size() const { return mBD.size(); }
  // The extended header; a frame without one fails with its header's error, located at `where`.
  FrameHeaderExt& getHeaderExt(char const* where) {
    if (!fhead.mHasExt) fhead.throwError(where, "cannot retrieve extended header info\n");
    return fhead;
  }
  FrameHeaderExt const& getHeaderExt(char const* where) const {
    if (!fhead.mHasExt) fhead.throwError(where, "cannot retrieve extended header info\n");
    return fhead;
  }
  // Exchanges the four per-bin side vectors with another frame.
  void swapMeta(DataFrame& other);
  // The data block takes `block`'s elements by exchanging storage, when the two have one length
  // and neither shares its storage: it ends as copyVector(mBD, block) would leave it, with its
  // views re-pointed, and `block` keeps its own flags but holds the block's former values. False,
  // nothing changed, otherwise.
  bool takeBlock(LorvekVector<float>& block);

  int mFrameTag = eTagDataFrame;
  FrameHeader fhead;
  int mSizeLimit = 0;
  int mCode = 0;
  int mModuleType = 0xB00;
  Module* mWriter = nullptr;  // not owned
  std::vector<Module*, lorvek::aligned_allocator<Module*>> mReaders;  // not owned
  bool mIsZero = false;
  bool mHasZeroBins = false;
  LorvekVector<float> mBD;
  VectorRange<cplx<float>> mCplx;  // views of mBD, re-pointed whenever mBD changes
  VectorSlice<float> mAmp;
  VectorSlice<float> mPha;
  LorvekVectorDC<float> mFre;
  LorvekVector<signed char> mPhaseSyncMarks;
  LorvekVector<unsigned char> mInterChannelMarks;
  LorvekVector<BoolEl> mTransientBins;  // not empty exactly on transient frames
  LorvekVector<unsigned char> mBinMask;
  bool mFreAllocated = false;

 protected:
  void rebuildViews();
  // assignTo's work. A `donor` (src itself, not read again) hands over its data block and its
  // header's sinusoidal spectrum instead of having them copied: it keeps this frame's former
  // ones, its views re-pointed, until its next use overwrites them.
  void assignFrom(DataFrame const& src, DataFrame* donor);
  // Completes a clone: `fresh` (an empty frame of the caller's class) takes this frame's
  // content by assignment, and is released again when the assignment fails.
  template <class F>
  DataFrame* assignedClone(F* fresh) const {
    std::unique_ptr<F> f(fresh);
    f->assignTo(*this);
    return f.release();
  }
};

// A new connection frame; stops the engine when memory runs out. The caller owns it.
DataFrame* new_connexion(int size, int code, bool hasExt, FrameAllocator const& alloc = FrameAllocator());

QLN_END_NAMESPACE
