// A storm on the gain external in the multi-threaded host: sources replaced, resized, deleted
// and remade, DSP restarted at other rates and vector sizes while audio and scheduler run.
#include "../host_fixture.h"
#include "../storm_checks.h"

namespace {

// Faults, level, locks and markers are checked after the run has ended, so no check here touches
// the host while its threads are working.
TEST(StormThreads, AStormedThreadedRunSendsEveryMarkerOnceAndLeavesNothingLocked)
{
    const std::string dir = qlntest::temp_dir();
    qlntest::write_sound(dir + "/storm_a.wav", qlntest::tones(2, 44100, 44100));
    qlntest::write_sound(dir + "/storm_b.wav", qlntest::tones(1, 96000, 30000));
    const std::string out = dir + "/storm_threads.wav";
    std::ostringstream score;
    score << "buffer snd " << dir << "/storm_a.wav\n"
          << "buffer other " << dir << "/storm_b.wav\n"
          << "object g qlntest.gain~ snd 2\n"
          << "output g " << out << "\n"
          << "storm g 5 every 10 rates 44100 48000 96000 vectors 32 64 256 1024\n"
          << "until 5000\n";
    std::vector<std::string> errors;
    // Parse problems are collected in errors. The message below reads errors[0] only when the
    // assertion fails, so an empty list is never indexed.
    qlnhost::Score s = qlntest::parse(score.str(), errors);
    ASSERT_TRUE(errors.empty()) << errors[0];
    qlnhost::HostOptions o;
    o.threaded = true;
    // Both are filled by the at_end callback, which captures them by reference. The count starts
    // at -1, so a callback that never ran fails the check for 0 instead of passing as no locks
    // held.
    void *g = nullptr;
    long long locks = -1;
    o.at_end = [&](qlnhost::Host &h) {
        g = h.object("g");
        locks = qlnmax::buffer_locks_held();
    };
    qlnhost::Host host(std::move(s), o);
    qlnhost::RunReport r = host.run();
    // ADD_FAILURE does not stop the test, so every fault is listed and the checks below still run.
    for (const auto &f : r.faults)
        ADD_FAILURE() << f;
    EXPECT_EQ(r.end_ms, 5000);
    EXPECT_EQ(locks, 0);
    EXPECT_EQ(r.nonfinite, 0);
    EXPECT_TRUE(qlntest::posts_with(r, "samples still locked").empty());
    qlntest::expect_markers_sent_once_in_order(r, g, {"mark", "end"});
    EXPECT_EQ(r.probe.allocations(), 0) << qlnmax::probe_event_name(r.probe.first_event);
    EXPECT_EQ(r.probe.lock_waits(), 0) << qlnmax::probe_event_name(r.probe.first_event);
    EXPECT_GT(r.probe.performs, 0);
    std::remove(out.c_str());
}

} // namespace
