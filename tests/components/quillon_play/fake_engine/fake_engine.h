// A fake of the engine's C interface for the Max layer's tests: pass-through at a fixed delay,
// scripted required frame counts, injected failures, destroyed handles poisoned and counted,
// and a record of every set-up and setter call.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace fake_engine {

struct Call {
    std::string name;           // "qln_init_cf_transform_sr", "qln_set_transpose", ...
    std::vector<double> args;   // the numeric arguments in order (handles left out)
    const void *handle = nullptr;
};

void reset();                    // forgets the record and every script; handles stay poisoned
std::vector<Call> calls();
std::vector<Call> calls(const std::string &name);
// The next set-ups fail: null handle and this error text ("" stores none).
void fail_inits(int count, const std::string &text);
// qln_process_f returns -1 with this text from now on ("" for success again), on `only` alone
// when it is given.
void fail_process(const std::string &text, const void *only = nullptr);
// Required frames of successive qln_getRequiredSampleFrames calls; the last value repeats.
void script_required(std::vector<int> counts);
void set_delay(int frames);      // output lags input by this many frames
// While stalled, qln_process_f takes its input and never raises the output level.
void stall(bool stalled);
// Handles made from now on keep their delay's worth of frames inside, out of the output level,
// so only more input pushes the last of a sound out (as the engine's windows do).
void hide_delay(bool hide);
// Handles made from now on report this delay (-1: the true one), as an engine whose output
// lags by more than it tells.
void tell_delay(int frames);
// Handles made from now on take in their delay's worth of input before they give any output,
// as an engine filling its windows does, instead of giving out that many zeros at once.
void hold_delay(bool hold);
// Handles made from now on keep their delay's worth of input inside before any output and give
// out their first input frame first, as the engine does: a new handle sounds at once, one fed
// silence gives that delay's worth of it out before the next sound.
void keep_delay(bool keep);
// The next `count` qln_cover_range calls fail as an engine without the memory to grow its pools
// does; they are not recorded.
void fail_covers(int count);
// From now on qln_cover_range answers 1, as an engine whose pools stop at their memory budget.
void short_covers(bool short_of);
// qln_getOutput_f delivers at most this many frames per call (a short read); -1 for no limit.
void limit_output(int frames);
int live_handles();
// Runs after each recorded call but the set-ups, in the caller's thread, outside the record's lock
// (nullptr: none); lets a test act while a block is inside the engine.
void on_call(std::function<void(const Call &)> hook);
// Calls that reached a destroyed handle; a correct layer never makes one.
int destroyed_handle_uses();

} // namespace fake_engine
