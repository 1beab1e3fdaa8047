// The I/O buffer for outside callers: geometry of a new buffer, one channel filled past a
// block, reset with a pool, storing and reading in every type, scale and limit, and the
// refusals of null buffers and channels outside the buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qln/core/IOBufferInterface.h"
#include "qln/foundations/QLNError.h"

using namespace QLN_NAMESPACE;

namespace {
// Owns a two-channel buffer with blocks of 256 frames. The destructor frees it even when a failed
// ASSERT leaves the test early.
struct Buffer {
  QLNIOBuffer* b = createIOBuffer(256, 2, nullptr);
  ~Buffer() { deleteIOBuffer(b); }
};

// Runs f and returns the text of the QLNError it throws, or "no error" when it returns normally.
// Any other exception type passes through and fails the test.
template <class F>
std::string refusal(F&& f) {
  try {
    f();
  } catch (QLNError const& e) {
    return e.what();
  }
  return "no error";
}
}  // namespace

TEST(IOBufferInterface, GeometryAndOneChannelFilledPastABlock) {
  Buffer io;
  EXPECT_EQ(getNumChannels(io.b), 2);
  EXPECT_EQ(getBufferFrames(io.b), 256);
  EXPECT_EQ(readPos(io.b), 0);
  EXPECT_EQ(getNumAvailableFrames(io.b), 0);
  fillData(io.b, 300, 0);
  EXPECT_EQ(writePos(io.b, 0), 300);
  EXPECT_EQ(writePos(io.b, 1), 0);
  EXPECT_EQ(io.b->mBlocks.size(), 2);  // the first block and 44 frames of a second
  // The offset counts within the channel's current block: 300 - 256 = 44.
  EXPECT_EQ(io.b->mWriteOffset[0], 44);
  EXPECT_EQ(getNumAvailableFrames(io.b), 0);  // channel 1 has written nothing
  fillData(io.b, 300, 1);
  EXPECT_EQ(getNumAvailableFrames(io.b), 300);

  resetIOBuffer(io.b, 1000);
  // Three blocks hold 768 frames, so 1000 need a fourth. They wait as spares, which is why the
  // count of blocks in use is still 0.
  EXPECT_GE(io.b->mBlocks.spare(), 4);
  EXPECT_EQ(io.b->mBlocks.size(), 0);
  EXPECT_EQ(readPos(io.b), 0);
  EXPECT_EQ(writePos(io.b, 0), 0);
  EXPECT_EQ(writePos(io.b, 1), 0);
  EXPECT_EQ(getNumAvailableFrames(io.b), 0);
}

TEST(IOBufferInterface, InterleavedFramesComeBackInEveryType) {
  Buffer io;
  std::vector<float> in;
  for (int k = 0; k < 600; ++k) {
    in.push_back(k / 600.0f);           // channel 0: 0 .. < 1
    in.push_back(k % 3 == 0 ? -1.5f : 0.5f);  // channel 1: beyond -1 for short
  }
  // The count is in frames, not samples: 600 frames are the 1200 interleaved values of the vector.
  storeData(io.b, in.data(), 600);
  EXPECT_EQ(getNumAvailableFrames(io.b), 600);
  std::vector<float> f(200);
  EXPECT_EQ(getData(io.b, f.data(), 100), 100);
  EXPECT_EQ(f[0], 0.0f);
  // Index 3 is frame 1, channel 1. As 1 is no multiple of 3, the value is 0.5; the first product
  // is just zero.
  EXPECT_EQ(f[3], -1.5f * 0 + 0.5f);
  std::vector<short> s(2 * 300);
  EXPECT_EQ(getData(io.b, s.data(), 300), 300);
  // Reading goes on where the float call stopped, so the first short is 100 / 600 * 32767 =
  // 5461.17, rounded to 5461.
  EXPECT_EQ(s[0], static_cast<short>(std::nearbyint(100 / 600.0f * 32767.0f)));  // frame 100
  EXPECT_EQ(s[3], 16384);   // frame 101, channel 1: 0.5 * 32767 = 16383.5, to even
  // Frame 102 is a multiple of 3 and holds -1.5, which is limited to -1 before scaling. The result
  // is therefore -32767, not -32768.
  EXPECT_EQ(s[5], -32767);  // frame 102: -1.5
  std::vector<double> d(2 * 300);
  EXPECT_EQ(getData(io.b, d.data(), 300), 200);  // what is left
  // The earlier reads took 100 + 300 frames, so this is frame 400, unscaled in double.
  EXPECT_EQ(d[1], in[2 * 400 + 1]);
  EXPECT_EQ(readPos(io.b), 600);
  // Skipping in a drained buffer must not move the read position past the 600 frames written.
  skipData(io.b, 10);
  EXPECT_EQ(readPos(io.b), 600);
  std::vector<int> i(4);
  EXPECT_EQ(getData(io.b, i.data(), 2), 0);
}

TEST(IOBufferInterface, ScaleAndLimit) {
  Buffer io;
  QLNIOBuffer::scaleAndLimit<float> policy;
  policy.mScale = 2.0f;
  float const in[] = {0.6f, -0.3f, 0.1f};
  // The returned maximum is that of the input before scaling: 0.6, although 0.6 * 2 = 1.2 is
  // stored limited to 1.
  EXPECT_EQ(storeData(io.b, in, 3, 0, policy), 0.6f);
  EXPECT_EQ(policy.mMax, 0.6f);
  // Without three frames on channel 1 as well, no whole frame could be read back.
  fillData(io.b, 3, 1);
  float out[6];
  ASSERT_EQ(getData(io.b, out, 3), 3);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[2], -0.6f);
  EXPECT_EQ(out[4], 0.2f);
  EXPECT_EQ(out[1], 0.0f);
  // The maximum carries over from call to call.
  float const small[] = {0.25f};
  EXPECT_EQ(storeData(io.b, small, 1, 0, policy), 0.6f);
}

TEST(IOBufferInterface, Refusals) {
  std::string const tail = "called with uninitialized iob pointer";
  struct Case {
    char const* where;
    std::string text;
  } const cases[] = {
      {"resetIOBuffer(QLNIOBuffer* iob)", refusal([] { resetIOBuffer(nullptr, 10); })},
      {"getNumChannels(QLNIOBuffer* iob)", refusal([] { getNumChannels(nullptr); })},
      {"readPos(QLNIOBuffer* iob)", refusal([] { readPos(nullptr); })},
      {"writePos(QLNIOBuffer* iob, int chan)", refusal([] { writePos(nullptr, 0); })},
      {"getBufferFrames(QLNIOBuffer* iob)", refusal([] { getBufferFrames(nullptr); })},
      {"getNumAvailableFrames(QLNIOBuffer* iob)", refusal([] { getNumAvailableFrames(nullptr); })},
      {"skipData(QLNIOBuffer* iob, int numFrames)", refusal([] { skipData(nullptr, 1); })},
      {"getData(QLNIOBuffer* iob,OTYPE *out, int numFrames)", refusal([] {
         short s[2];
         getData(nullptr, s, 1);
       })},
      {"storeData(QLNIOBuffer* iob,const REAL *out, int numSamples, VALUE_MOD&)", refusal([] {
         float f[2] = {};
         storeData(nullptr, f, 1);
       })},
  };
  // The function text and the tail join without a space, and the comparison is exact, so the
  // missing space is part of what is expected.
  for (Case const& c : cases) EXPECT_EQ(c.text, std::string(c.where) + tail) << c.where;
  // Null is accepted here: an exception would escape and fail the test.
  deleteIOBuffer(nullptr);
  // Channels outside the buffer are refused before anything is written.
  Buffer io;
  float f[1] = {0.5f};
  QLNIOBuffer::scaleAndLimit<float> policy;
  // The nearest invalid values on either side of the channels 0 and 1.
  for (int chan : {-1, 2}) {
    // "no error" does not contain "channel", so a call that is not refused fails here too.
    EXPECT_NE(refusal([&] { writePos(io.b, chan); }).find("channel"), std::string::npos);
    EXPECT_NE(refusal([&] { fillData(io.b, 1, chan); }).find("channel"), std::string::npos);
    EXPECT_NE(refusal([&] { storeData(io.b, f, 1, chan, policy); }).find("channel"), std::string::npos);
  }
  EXPECT_EQ(io.b->mBlocks.size(), 0);
  EXPECT_NE(refusal([] { createIOBuffer(0, 2, nullptr); }), "no error");
}
