// An audio thread for the threaded player tests: runs a DSP chain block after block, as Max's
// audio thread does, until the loop is destroyed.
#pragma once

#include "max/max_host.h"

#include <atomic>
#include <thread>

namespace qlntest {

class AudioLoop {
public:
    explicit AudioLoop(qlnmax::DspChain &dsp)
        : thread_([this, &dsp] {
              qlnmax::Context ctx(qlnmax::Role::Audio, 0);
              while (!stop_.load()) {
                  dsp.run();
                  ++blocks_;
              }
          })
    {
    }
    ~AudioLoop() { stop(); }
    AudioLoop(const AudioLoop &) = delete;
    AudioLoop &operator=(const AudioLoop &) = delete;

    long blocks() const { return blocks_.load(); }
    // returns once n more blocks have run
    void wait_blocks(long n) const
    {
        for (long b = blocks_.load(); blocks_.load() < b + n;)
            std::this_thread::yield();
    }
    void stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<long> blocks_{0};
    std::thread thread_;
};

} // namespace qlntest
