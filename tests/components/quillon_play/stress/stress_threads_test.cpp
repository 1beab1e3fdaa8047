// quillon.play~ stormed in the multi-threaded host: random messages and attribute values, its
// buffer~ sources replaced, resized, deleted and remade, `set` between sources of other rates,
// a Kelo container deleted and remade, DSP restarted at 44.1, 48 and 96 kHz with vectors of 32
// to 1024. Nothing may be left locked or held, every marker due is sent once and in order,
// every sample is finite, and no block allocates or waits on a lock: with the real engine
// too, whose pools the main thread grows for each stretch and transposition it is sent.
#if QLN_STRESS_FAKE_ENGINE
#include "fake_engine.h"
#endif
#include "maxhost/storm_checks.h"
#include "sound_fixture.h"

#include <chrono>
#include <sstream>

namespace {

#if defined(__SANITIZE_THREAD__)
#define QLN_STRESS_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QLN_STRESS_TSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(QLN_STRESS_TSAN)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The play messages, `set` and the get methods: the real engine's storm, which leaves out
// build settings.
#define QLN_STRESS_MESSAGES                                                                          \
    " only play append next loop start stop pause position forget set getlatency getposition reset " \
    "getstretch gettranspose getwindowsize getchannels"

constexpr bool kRealEngine = !QLN_STRESS_FAKE_ENGINE;

// The envelope's attributes with the messages that keep the stretch at the segments' own 1: the
// engine's blocks under the envelope's preservation, transposition, scaling and warping as these
// attributes come and go, without the 100 analysis frames per output frame a stretch of 0.01
// asks for. (At 0.01 from a 96 kHz source a 256-frame block analyses about 220 frames: 27 ms of
// work in the plain build, 58 ms with the envelope scaled and transposed, and under
// AddressSanitizer 0.75 s and 1.8 s, past the 2 s a buffer~ replace waits for the first block
// after a rebuild, which also fills the engine's delay.)
#define QLN_STRESS_ENVELOPE                                                                     \
    " only start stop pause position getposition reset set getlatency transpose envpres envmode " \
    "enable-envtrans envtrans enable-envscale envscale envwarp"

// Every feature attribute with the play messages, stretch and transposition: what the other
// two storms leave out (the remix's switch, the sinusoids' and transposition's modes, the
// transposition's switch and range, the envelope's limits) with what they storm.
#define QLN_STRESS_FEATURES                                                                       \
    " only play append next loop start stop pause position getposition transpose stretch transients " \
    "stereopres shapeinv envpres envmode enable-envtrans envtrans enable-envscale envscale envwarp "   \
    "enable-remix remix sinmode transmode enable-transpose maxfreq lpcorder mintrans maxtrans"

struct StressCase {
    const char *name;
    double samplerate; // at the start; the storm restarts DSP at the others
    long vectorsize;
    unsigned long long seed;
    double seconds;           // of logical time
    double sanitized_seconds; // under a sanitizer, where the real engine runs many times slower
    const char *selectors = nullptr; // what the storm sends; null: as many as the build can take
    bool under_sanitizers = true;    // stormed in the sanitizers' builds too
};

void PrintTo(const StressCase &c, std::ostream *os) { *os << c.name; }

class PlayerStress : public ::testing::TestWithParam<StressCase> {};

// Writes the sources once: a stereo and a mono buffer~ at rates other than each other's, a
// short one at 96 kHz, and a mono track for the container.
const std::string &sources()
{
    static const std::string dir = [] {
        const std::string d = qlntest::temp_dir();
        qlntest::write_sound(d + "/stress_a.wav", qlntest::tones(2, 44100, 2 * 44100));
        qlntest::write_sound(d + "/stress_b.wav", qlntest::tones(1, 48000, 72000));
        qlntest::write_sound(d + "/stress_c.wav", qlntest::tones(2, 96000, 96000));
        return d;
    }();
    return dir;
}

// The score's lines, each named "<origin>:<line>" in its errors.
qlnhost::Score parse(const std::string &text, const std::string &origin, std::vector<std::string> &errors)
{
    qlnhost::Score s;
    std::istringstream in(text);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n)
        s.add_line(line, origin + ":" + std::to_string(n), errors);
    s.finish(errors);
    return s;
}

TEST_P(PlayerStress, NothingLeftLockedEveryMarkerOnceInOrderEverySampleFinite)
{
    const StressCase &c = GetParam();
    if (kSanitized && !c.under_sanitizers)
        GTEST_SKIP() << "the other storms cover its messages there; its stretches and envelopes take minutes";
    const std::string dir = sources();
    const double seconds = kSanitized ? c.sanitized_seconds : c.seconds;
    const double end_ms = seconds * 1000.0;
    const std::string out = dir + "/stress_" + std::string(c.name) + ".wav";
    std::ostringstream score;
    score << "externals " << QLN_STRESS_EXTERNALS << "\n"
          << "externals " << QLN_KELO_EXTERNALS << "\n"
          << "dsp " << c.samplerate << " " << c.vectorsize << "\n"
          << "buffer snd " << dir << "/stress_a.wav\n"
          << "buffer other " << dir << "/stress_b.wav\n"
          << "buffer hi " << dir << "/stress_c.wav\n"
          << "object k kelo box1 audio " << dir << "/stress_b.wav\n"
          << "object p quillon.play~ snd 2\n"
          << "output p " << out << "\n";
    // besides the storm's own, segments that loop, follow each other and end, so markers come
    for (double t = 0; t < end_ms; t += 400) {
        const int k = int(t / 400) % 4;
        if (k == 0)
            score << "at " << t << " p play 0 300 1 1\n";
        else if (k == 1)
            score << "at " << t << " p append 100 250 1 0\n";
        else if (k == 2)
            score << "at " << t << " p loop 0\n";
        else
            score << "at " << t << " p start\n";
    }
    // With the real engine the storm keeps to the play messages, `set`, transposition,
    // stretch, transient, stereo and shape preservation, the remix and the envelope's
    // preservation, mode, transposition and warp: random build settings (a 65536-frame window at 64 times overlap)
    // make these seconds minutes, or ask for analyses the engine refuses for now; its rebuilds
    // come from the DSP restarts and the sources' rates.
    // Under ThreadSanitizer the real engine's storm keeps to the messages: transposition there
    // makes its 10 s take minutes.
    const char *selectors =
        kRealEngine ? QLN_STRESS_MESSAGES
        " transpose stretch transients stereopres remix shapeinv envpres envmode enable-envtrans envtrans "
        "enable-envscale envscale envwarp"
                    : "";
#if defined(QLN_STRESS_TSAN)
    if (kRealEngine)
        selectors = QLN_STRESS_MESSAGES;
#endif
    // Under AddressSanitizer the envelope's attributes stay out as well: with the storm's
    // stretches down to 0.01 a block of the real engine held the buffer's samples longer than the
    // 2 s a replace waits (the storm took 146 s against 39 s without them). The plain build
    // storms them here, every build in the envelope's own storm at the segments' stretch.
    if (kRealEngine && kSanitized)
        selectors = QLN_STRESS_MESSAGES " transpose stretch transients stereopres remix shapeinv";
    if (c.selectors) {
#if defined(QLN_STRESS_TSAN)
        GTEST_SKIP() << "the real engine's transposition takes minutes under ThreadSanitizer";
#endif
        selectors = c.selectors;
    }
    score << "storm p " << c.seed << " every 20 rates 44100 48000 96000 vectors 32 64 128 256 512 1024" << selectors
          << "\n"
          << "until " << end_ms << "\n";
    std::vector<std::string> errors;
    qlnhost::Score s = parse(score.str(), "stress", errors);
    ASSERT_TRUE(errors.empty()) << errors[0];

#if QLN_STRESS_FAKE_ENGINE
    fake_engine::reset();
    const int dead_uses = fake_engine::destroyed_handle_uses();
#endif
    qlnhost::HostOptions o;
    o.threaded = true;
    const void *player = nullptr;
    long long locks = -1;
    o.at_end = [&](qlnhost::Host &h) {
        player = h.object("p");
        locks = qlnmax::buffer_locks_held();
        if (void *k = h.object("k"))
            object_method_typed(k, gensym("holds"), 0, nullptr, nullptr);
    };
    qlnhost::Host host(std::move(s), o);
    qlnhost::RunReport r = host.run();

    for (const auto &f : r.faults)
        ADD_FAILURE() << f;
    // the run's clock counts whole frames at the storm's changing rates (a restart in the threaded
    // host falls between frames), so its end may fall short of the score's by less than one frame
    // at the slowest rate
    EXPECT_NEAR(r.end_ms, end_ms, 1000.0 / 44100);
    EXPECT_EQ(locks, 0) << "buffer~ samples still locked after the run";
    std::string holds;
    for (const auto &p : r.posts)
        if (p.object_name == "k" && p.text.rfind("holds ", 0) == 0)
            holds = p.text;
    EXPECT_EQ(holds, "holds 0");
    for (const auto &p : r.posts)
        EXPECT_EQ(p.text.find("samples still locked"), std::string::npos) << p.origin;
    EXPECT_EQ(r.nonfinite, 0);
    ASSERT_NE(player, nullptr);
    const size_t markers = qlntest::expect_markers_sent_once_in_order(r, player, {"loop", "next", "halted", "end"});
    EXPECT_GT(markers, 0u);
    RecordProperty("markers", int(markers));
    RecordProperty("allocations_in_perform", int(r.probe.allocations()));
    RecordProperty("lock_waits_in_perform", int(r.probe.lock_waits()));
#if QLN_STRESS_FAKE_ENGINE
    EXPECT_EQ(fake_engine::destroyed_handle_uses(), dead_uses);
#endif
    EXPECT_EQ(r.probe.allocations(), 0) << "first: " << qlnmax::probe_event_name(r.probe.first_event);
    EXPECT_EQ(r.probe.lock_waits(), 0) << "first: " << qlnmax::probe_event_name(r.probe.first_event);
    EXPECT_GT(r.probe.performs, 0);
    // the storm left the player playing for a good part of the run, not silent throughout
    const qlntest::Sound got = qlntest::read_sound(out);
    long sounding = 0;
    for (long f = 0; f < got.frames(); ++f)
        sounding += got.at(f, 0) != 0.f || got.at(f, 1) != 0.f;
    RecordProperty("sounding_frames", int(sounding));
    EXPECT_GT(sounding, got.frames() / 10);
    // no block gave up on the engine: a long engine delay (a low transposition at a small
    // stretch) is not a stuck engine
    for (const auto &p : r.posts)
        EXPECT_NE(p.text.rfind("perform: ", 0), 0u) << p.text;
    std::remove(out.c_str());
}

#if !QLN_STRESS_FAKE_ENGINE
// The real engine's player on the stereo source for 2.5 s of the host's time at the DSP rate and
// vector `dsp`, made with `attributes`, started at 0 and sent the score's `events`, into `out`
// when one is named. A
// fault, an error post, a block never run or a sample not finite fails the test.
qlnhost::RunReport steadyRun(const std::string &attributes, const std::string &events, const std::string &out,
                             const char *dsp = "44100 64")
{
    std::ostringstream score;
    score << "externals " << QLN_STRESS_EXTERNALS << "\n"
          << "externals " << QLN_KELO_EXTERNALS << "\n"
          << "dsp " << dsp << "\n"
          << "buffer snd " << sources() << "/stress_a.wav\n"
          << "object p quillon.play~ snd 2" << attributes << "\n";
    if (!out.empty())
        score << "output p " << out << "\n";
    score << "at 0 p start\n" << events << "until 2500\n";
    std::vector<std::string> errors;
    qlnhost::Score s = parse(score.str(), "steady", errors);
    if (!errors.empty()) {
        ADD_FAILURE() << errors[0];
        return {};
    }
    qlnhost::HostOptions o;
    o.threaded = true;
    qlnhost::Host host(std::move(s), o);
    qlnhost::RunReport r = host.run();
    for (const auto &f : r.faults)
        ADD_FAILURE() << f;
    for (const auto &p : r.posts)
        EXPECT_EQ(p.text.find("error"), std::string::npos) << p.text;
    EXPECT_GT(r.probe.performs, 0);
    EXPECT_EQ(r.nonfinite, 0);
    return r;
}

void expectNoAllocationNorLockWait(const qlnhost::RunReport &r)
{
    EXPECT_EQ(r.probe.allocations(), 0) << "first: " << qlnmax::probe_event_name(r.probe.first_event);
    EXPECT_EQ(r.probe.lock_waits(), 0) << "first: " << qlnmax::probe_event_name(r.probe.first_event);
}

// At fixed settings the real engine's blocks neither allocate nor wait on a lock, from the
// first block on: everything a frame needs is made when the object connects. The probe sees
// malloc and mutexes only outside the sanitizers, whose interceptors own those names.
TEST(PlayerSteady, RealEngineBlocksAtFixedSettingsAllocateNothingAndTakeNoLock)
{
    // the plain transformation, with the envelope preserved in the player's default
    // (true-envelope) and in the LPC mode, transposed on its own, scaled and warped
    bool probed = false;
    for (const char *attributes : {"", " @envpres 1", " @envpres 1 @envmode lpc", " @envtrans -200",
                                   " @envscale 1.2 0.9", " @envwarp 0 0 1000 1500 3000 3200"}) {
        if (kSanitized && std::string(attributes).find("lpc") != std::string::npos)
            continue; // only the probe needs every mode, and it is off under a sanitizer
        SCOPED_TRACE(attributes);
        const std::string out = sources() + "/steady_real.wav";
        const qlnhost::RunReport r = steadyRun(std::string(" @stretch 1.5 @transpose 300") + attributes, "", out);
        // the player sounded: a silent engine would pass the counts trivially
        const qlntest::Sound got = qlntest::read_sound(out);
        long sounding = 0;
        for (long f = 0; f < got.frames(); ++f)
            sounding += got.at(f, 0) != 0.f;
        EXPECT_GT(sounding, got.frames() / 2);
        std::remove(out.c_str());
        if (kSanitized || !r.probe.libc_wrapped)
            continue;
        probed = true;
        expectNoAllocationNorLockWait(r);
    }
    if (!probed)
        GTEST_SKIP() << "malloc and mutexes are not probed in this build";
}

// Nor when the player pushes a setting to the far end of its attribute's range a second in:
// the LPC order to its largest, the true envelope's largest f0 to its smallest, the stretch to
// its smallest (and, an octave down, to the smallest the synthesis pools' budget holds there).
TEST(PlayerSteady, RealEngineBlocksAllocateNothingWhenASettingReachesTheEndOfItsRange)
{
    if (kSanitized)
        GTEST_SKIP() << "the probe is off under a sanitizer";
    struct Row {
        const char *attributes, *message;
    } const rows[] = {{" @envpres 1 @envmode lpc @lpcorder 12", "lpcorder 1024"},
                      {" @envpres 1 @maxfreq 500", "maxfreq 10"},
                      {"", "stretch 0.01"},
                      {" @transpose -1200", "stretch 0.016"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.attributes) + ", then " + row.message);
        const qlnhost::RunReport r = steadyRun(row.attributes, std::string("at 1000 p ") + row.message + "\n", "");
        if (!r.probe.libc_wrapped)
            GTEST_SKIP() << "malloc and mutexes are not probed in this build";
        expectNoAllocationNorLockWait(r);
    }
}

// The ends of the ranges the player takes, set from the start or reached a second in: its
// blocks still take everything from what the set-up made, or from what the main thread grew
// for a setting before the blocks could use it. `looped` plays the source in a loop, which a
// stretch of 1/100 would otherwise end within 20 ms.
struct RangeEnd {
    const char *name, *attributes, *message;
    bool looped = false;
    const char *dsp = "44100 64";
};

void PrintTo(const RangeEnd &r, std::ostream *os) { *os << r.name; }

class PlayerRangeEnds : public ::testing::TestWithParam<RangeEnd> {};

TEST_P(PlayerRangeEnds, RealEngineBlocksAllocateNothingAndTakeNoLock)
{
    if (kSanitized)
        GTEST_SKIP() << "the probe is off under a sanitizer";
    const RangeEnd &row = GetParam();
    const std::string events = std::string(row.looped ? "at 0 p loop 1\n" : "") +
                               (*row.message ? std::string("at 1000 p ") + row.message + "\n" : "");
    const qlnhost::RunReport r = steadyRun(row.attributes, events, "", row.dsp);
    if (!r.probe.libc_wrapped)
        GTEST_SKIP() << "malloc and mutexes are not probed in this build";
    expectNoAllocationNorLockWait(r);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PlayerRangeEnds,
    ::testing::Values(RangeEnd{"transients_stretch_10", " @transients 1 @stretch 10", ""},
                      RangeEnd{"transients_to_stretch_100", " @transients 1", "stretch 100"},
                      RangeEnd{"everything_up_2400",
                               " @transients 1 @stereopres 1 @shapeinv 1 @envpres 1 @enable-remix 1", "transpose 2400"},
                      RangeEnd{"stretch_100_up_1800", " @stretch 100 @transpose 1800", ""},
                      RangeEnd{"stretch_100_up_4800", " @stretch 100 @transpose 4800", ""},
                      RangeEnd{"rebuilt_at_stretch_100_up_1800", " @stretch 100 @transpose 1800", "stereopres 1"},
                      // the synthesis at 1/100 of the source's time resampled down: a grain a
                      // sixth of a sample after the last at -4800 cents, 6,400 overlapping
                      RangeEnd{"stretch_hundredth_down_600", " @stretch 0.01 @transpose -600", "", true},
                      RangeEnd{"down_4800_to_stretch_hundredth", " @transpose -4800", "stretch 0.01", true},
                      RangeEnd{"stretch_hundredth_to_down_2400", " @stretch 0.01", "transpose -2400", true},
                      // the analysis look-ahead at 1/100 of the output's time resampled up
                      RangeEnd{"transients_stretch_100_up_1800", " @transients 1 @stretch 100 @transpose 1800", ""},
                      RangeEnd{"transients_stretch_100_to_up_4800", " @transients 1 @stretch 100", "transpose 4800"},
                      RangeEnd{"transients_stretch_100", " @transients 1 @stretch 100", ""},
                      RangeEnd{"oversampling_64", " @oversamp 64", ""},
                      // a stretch below the range is its least, which the pools grow for
                      RangeEnd{"to_stretch_below_the_range", "", "stretch -1", true},
                      // an envelope moved further from the pitch than the engine moves either
                      RangeEnd{"up_560_envelope_down_4800", " @enable-envtrans 1 @transpose 560 @envtrans -4800", ""},
                      // the output's blocks at an output rate above the source's: 2.2 times
                      // the output frames of a source at the DSP rate
                      RangeEnd{"stretch_100_up_2400_at_96_kHz", " @stretch 100 @transpose 2400", "", false,
                               "96000 256"}),
    [](const ::testing::TestParamInfo<RangeEnd> &i) { return std::string(i.param.name); });
#endif

#if QLN_STRESS_FAKE_ENGINE
INSTANTIATE_TEST_SUITE_P(Storms, PlayerStress,
                         ::testing::Values(StressCase{"fake_44100_32", 44100, 32, 1, 20, 20},
                                           StressCase{"fake_48000_256", 48000, 256, 2, 20, 20},
                                           StressCase{"fake_96000_1024", 96000, 1024, 3, 20, 20}),
                         [](const ::testing::TestParamInfo<StressCase> &i) { return std::string(i.param.name); });
#else
INSTANTIATE_TEST_SUITE_P(Storms, PlayerStress,
                         ::testing::Values(StressCase{"real_44100_64", 44100, 64, 4, 20, 10},
                                           // each envelope switch rebuilds the handle, which
                                           // takes about 0.6 s under AddressSanitizer
                                           StressCase{"real_envelope_48000_128", 48000, 128, 5, 20, 3,
                                                      QLN_STRESS_ENVELOPE},
                                           StressCase{"real_features_44100_64", 44100, 64, 11, 10, 2,
                                                      QLN_STRESS_FEATURES, false}),
                         [](const ::testing::TestParamInfo<StressCase> &i) { return std::string(i.param.name); });
#endif

} // namespace
