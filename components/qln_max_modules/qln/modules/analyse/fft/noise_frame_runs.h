// The noise frames of the sinusoid-threshold simulation run on a few threads at once: frame f
// starts from the generator state f window lengths of draws on, and the frames' results are
// taken in frame order, so the outcome is that of one thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "qln/modules/analyse/fft/noise_peak_frames.h"

QLN_BEGIN_NAMESPACE

struct NoiseFrameSource {
  float const* window;
  int Lw, N;
  bool vector;
};

// Threads worth starting for frames of an N-point transform: one below N = 1024, where a
// thread's start costs about as much as the frames it would take over.
inline int noiseFrameThreads(int N) {
  if (N < 1024) return 1;
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

// Frames 0, 1, ... from generator state `start`: `measure(frames, worker, result)` makes a
// frame's result on one of `threads` workers, `accept(result)` takes the results in frame
// order and answers how many more frames it expects to need, 0 when it has enough. Returns
// the frames taken, or -1 when `limit` frames were not enough. An error in any frame is
// raised here, after every worker has stopped.
template <class Result, class Measure, class Accept>
int runNoiseFrames(NoiseFrameSource const& src, std::uint64_t start, int limit, int threads, Measure measure,
                   Accept accept) {
  struct Worker {
    lorvek::random::rand48 rng;
    NoisePeakFrames frames;
    Worker(NoiseFrameSource const& s) : frames(s.window, s.Lw, s.N, s.vector, rng) {}
  };
  constexpr int kMaxRound = 256;
  threads = std::max(threads, 1);
  std::vector<std::unique_ptr<Worker>> workers;
  for (int w = 0; w < threads; ++w) workers.push_back(std::make_unique<Worker>(src));
  std::vector<Result> results;
  int done = 0;
  int wanted = threads;
  while (done < limit) {
    // One frame at a time on one thread; on more, rounds of whole frames per worker, at most
    // kMaxRound ahead of what is known to be needed.
    int const round = threads == 1 ? 1 : (std::clamp(wanted, 1, kMaxRound) + threads - 1) / threads * threads;
    int const count = std::min(limit - done, round);
    if (static_cast<int>(results.size()) < count) results.resize(static_cast<size_t>(count));
    int const used = std::min(threads, count);
    std::vector<std::exception_ptr> errors(static_cast<size_t>(used));
    auto work = [&](int w) {
      try {
        Worker& k = *workers[w];
        for (int f = w; f < count; f += used) {
          k.rng.seed(rand48After(start, static_cast<std::uint64_t>(done + f) * static_cast<std::uint64_t>(src.Lw)));
          k.frames.next();
          measure(k.frames, w, results[f]);
        }
      } catch (...) {
        errors[w] = std::current_exception();
      }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<size_t>(used));
    for (int w = 1; w < used; ++w) {
      try {
        helpers.emplace_back(work, w);
      } catch (...) {
        work(w);  // no thread to be had (or no memory for one): this one takes the frames
      }
    }
    work(0);
    for (std::thread& t : helpers) t.join();
    for (std::exception_ptr const& e : errors)
      if (e) std::rethrow_exception(e);
    for (int f = 0; f < count; ++f) {
      wanted = accept(results[f]);
      if (wanted <= 0) return done + f + 1;
    }
    done += count;
  }
  return -1;
}

QLN_END_NAMESPACE
