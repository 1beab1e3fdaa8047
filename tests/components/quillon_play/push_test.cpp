// The per-block push of the real-time parameters: what the engine receives for each setting,
// marks that wait for their switch, the warp list ending at half the DSP rate, changes made
// while a block pushes, and the warp list pushed again to every new handle.
#include "play_fixture.h"

#include "modes_classes.h"

#include <set>

namespace {

using qlntest::Player;

// Drives test boxes block by block and compares, as text, the engine calls each block causes. A
// test makes a box, starts DSP, runs blocks with messages in between and reads the calls with
// pushed(), which goes on from where it last stopped in the log. Changes that need a new handle
// reach the engine after run_qelems() has done the rebuild, so the order of message, run_qelems()
// and block() is part of what is tested.
class Push : public Player {
protected:
    void SetUp() override
    {
        // The base set-up resets the host, so the classes are registered after it.
        Player::SetUp();
        modes_register();
    }
    void *make(const std::string &args = "", int mode = 0)
    {
        auto a = qlntest::atoms(args);
        // The mode becomes one digit, 5 giving "test.mode5", so it must lie between 0 and 9.
        std::string name = std::string("test.mode") + char('0' + mode);
        void *x = object_new_typed(CLASS_BOX, gensym(name.c_str()), long(a.size()), a.data());
        EXPECT_NE(x, nullptr) << args;
        return x;
    }
    // the calls among `names` since the last call of pushed(), as "name args | name args"
    std::string pushed(const std::set<std::string> &names)
    {
        auto all = fake_engine::calls();
        std::string out;
        for (size_t i = seen_calls_; i < all.size(); ++i) {
            if (!names.count(all[i].name))
                continue;
            // Arguments go through float atoms so that text() marks whole values with a point: 700
            // shows as "700.". Those past the 64th are dropped from the text.
            t_atom a[64];
            long n = 0;
            for (double v : all[i].args)
                if (n < 64)
                    atom_setfloat(&a[n++], v);
            out += (out.empty() ? "" : " | ") + qlntest::text(gensym(all[i].name.c_str()), a, n);
        }
        // The position moves past all calls, also those not in names. A call left out of one set
        // is therefore gone for the next pushed(), and tests use a bare pushed() to discard what
        // came before.
        seen_calls_ = all.size();
        return out;
    }
    // Needs dsp_on() first, as dsp_ is empty until then.
    void block() { dsp_->run(); }
    size_t seen_calls_ = 0;
};

const std::set<std::string> kTranspose = {"qln_set_transpose", "qln_set_transpose_keepenv"};
const std::set<std::string> kEnvelope = {"qln_set_f0max", "qln_set_lpcorder", "qln_set_tenv_filter_f0max",
                                         "qln_set_lpc_filter_order"};
const std::set<std::string> kScale = {"qln_set_env_rescale", "qln_set_env_warp_array",
                                      "qln_set_filter_env_rescale"};
// A call missing from a set is skipped without notice, so an engine call added to the push must be
// added here too, or the tests that compare against this set will not see it.
const std::set<std::string> kAll = {"qln_reset", "qln_set_transpose", "qln_set_transpose_keepenv",
                                    "qln_set_stretch", "qln_set_env_rescale", "qln_set_filter_env_rescale",
                                    "qln_set_f0max", "qln_set_tenv_filter_f0max", "qln_set_lpcorder",
                                    "qln_set_lpc_filter_order", "qln_setSNReMixVal", "qln_setTrReMixVal",
                                    "qln_set_crossx_params", "qln_set_env_warp_array"};

// The plain call carries the envelope's own transposition and the keepenv call the remainder. With
// transpose 700 and envtrans 200 that is 200 and 700 - 200 = 500; after envtrans -100 it is -100
// and 800. Preservation alone is the case of an envelope transposition of 0.
TEST_F(Push, TranspositionReachesTheEngineAsTheEnvelopeSwitchesAsk)
{
    struct { const char *box, *message, *first, *later; } table[] = {
        {"@transpose 700", "transpose 300", "qln_set_transpose 700.", "qln_set_transpose 300."},
        {"@transpose 700 @envpres 1", "transpose 300", "qln_set_transpose 0. | qln_set_transpose_keepenv 700.",
         "qln_set_transpose 0. | qln_set_transpose_keepenv 300."},
        {"@transpose 700 @envtrans 200", "envtrans -100", "qln_set_transpose 200. | qln_set_transpose_keepenv 500.",
         "qln_set_transpose -100. | qln_set_transpose_keepenv 800."},
        // envelope transposition wins over preservation
        {"@transpose 700 @envpres 1 @envtrans 200", "transpose 0",
         "qln_set_transpose 200. | qln_set_transpose_keepenv 500.",
         "qln_set_transpose 200. | qln_set_transpose_keepenv -200."},
        // with transposition off the marks wait: nothing, however often it changes
        {"@transpose 700 @enable-transpose 0", "transpose 300", "", ""},
    };
    for (auto &row : table) {
        void *x = make(row.box);
        dsp_on();
        block();
        EXPECT_EQ(pushed(kTranspose), row.first) << row.box;
        block();
        EXPECT_EQ(pushed(kTranspose), "") << row.box << ": only what changed is pushed";
        send(x, row.message);
        block();
        EXPECT_EQ(pushed(kTranspose), row.later) << row.box << " then " << row.message;
        dsp_off();
        object_free(x);
    }
}

// The value 700 was set while the switch was off and must survive both the switch and the rebuild.
// The block between the message and run_qelems() finds no handle, and the next one pushes to the
// new handle.
TEST_F(Push, SwitchingTranspositionOnPushesWhatWaited)
{
    void *x = make("@transpose 700 @enable-transpose 0");
    dsp_on();
    block();
    send(x, "enable-transpose 1"); // flag bit 2: a rebuild
    block();
    EXPECT_EQ(pushed(kTranspose), "") << "no handle while the rebuild waits";
    run_qelems();
    block();
    EXPECT_EQ(pushed(kTranspose), "qln_set_transpose 700.");
    object_free(x);
}

// In lpc mode the order is sent in place of the f0 limit, and an @lpcorder without that mode
// changes nothing. A limit of 20000 is held at a quarter of the rate, 44100 / 4 = 11025. Three
// blocks are run because this value repeats, where other settings are pushed once.
TEST_F(Push, TheEnvelopeEstimationLimitIsPushedAtEveryBlockWhileEnvelopesAreProcessed)
{
    struct { const char *box, *each_block; } table[] = {
        {"", ""},
        {"@envpres 1", "qln_set_f0max 500."},
        {"@envpres 1 @maxfreq 800", "qln_set_f0max 800."},
        {"@envpres 1 @maxfreq 20000", "qln_set_f0max 11025."},
        {"@enable-envtrans 1 @envmode lpc @lpcorder 20", "qln_set_lpcorder 20."},
        {"@enable-envscale 1 @lpcorder 16", "qln_set_f0max 500."},
    };
    for (auto &row : table) {
        void *x = make(row.box);
        dsp_on();
        for (int b = 0; b < 3; ++b) {
            block();
            EXPECT_EQ(pushed(kEnvelope), row.each_block) << row.box << ", block " << b;
        }
        dsp_off();
        object_free(x);
    }
}

// Both settings are made while scaling is off and must outlast two blocks, the switch and the
// rebuild. The warp call begins with its number of points: the two given and the one added at
// 44100 / 2 = 22050, hence 3.
TEST_F(Push, ScalingWaitsForEnableEnvscaleAndTheRebuild)
{
    void *x = make();
    dsp_on();
    block();
    send(x, "envscale 0.5 1.5");
    send(x, "envwarp 0 0 1000 1500");
    block();
    block();
    EXPECT_EQ(pushed(kScale), "") << "envelope scaling is off";
    send(x, "enable-envscale 1");
    block();
    EXPECT_EQ(pushed(kScale), "") << "no handle while the rebuild waits";
    run_qelems();
    EXPECT_EQ(replies().back(), "reinitialized");
    block();
    EXPECT_EQ(pushed(kScale), "qln_set_env_rescale 0.5 1.5 | qln_set_env_warp_array 3. 0. 0. 1000. 1500. 22050. 22050.");
    block();
    EXPECT_EQ(pushed(kScale), "");
    object_free(x);
}

// A list that does not start at 0 gets the point (0, 0) in front, as "100 200 2000 1800" shows.
// For "0 0 30000 20000" the end point is still added, since only the source frequency has reached
// 22050.
TEST_F(Push, TheWarpListEndsAtHalfTheRateAndTheAttributeShowsIt)
{
    // at 44100 Hz: a point (22050, 22050) unless both last frequencies reach it; the list may be
    // set before DSP starts (the start extends it) or while it runs (the setter does)
    struct { const char *list, *stored; } table[] = {
        {"0 0 1000 1500", "0. 0. 1000. 1500. 22050. 22050."},
        {"0 0 30000 20000", "0. 0. 30000. 20000. 22050. 22050."},
        {"0 0 30000 25000", "0. 0. 30000. 25000."},
        {"0 0 1000 30000", "0. 0. 1000. 30000."}, // a point at 22050 would lower the target
        {"100 200 2000 1800", "0. 0. 100. 200. 2000. 1800. 22050. 22050."},
    };
    for (bool before_dsp : {true, false}) {
        for (auto &row : table) {
            void *x = make("@enable-envscale 1");
            std::string message = std::string("envwarp ") + row.list;
            if (before_dsp)
                send(x, message);
            dsp_on();
            block();
            if (!before_dsp) {
                send(x, message);
                block();
            }
            EXPECT_EQ(get(x, "envwarp"), row.stored) << row.list << (before_dsp ? " before DSP" : " during DSP");
            auto warps = fake_engine::calls("qln_set_env_warp_array");
            // Just one push is expected in either order: when the list comes during DSP, the block
            // before it has no list to send.
            ASSERT_EQ(warps.size(), 1u) << row.list;
            // The first argument is the number of points, so it is left out here and checked
            // against the number of values below.
            std::vector<double> args(warps[0].args.begin() + 1, warps[0].args.end());
            t_atom a[16];
            for (size_t i = 0; i < args.size(); ++i)
                atom_setfloat(&a[i], args[i]);
            EXPECT_EQ(qlntest::text(nullptr, a, long(args.size())), row.stored) << "pushed as stored";
            EXPECT_EQ(warps[0].args[0] * 2, double(args.size()));
            dsp_off();
            object_free(x);
            // Empties the call log so that the next row again counts from zero. The position kept
            // by pushed() is not moved with it, which is why the calls are read directly here.
            fake_engine::reset();
        }
    }
}

// The same box goes through each rate, so the points added earlier stay in its list: half of 96000
// adds 48000 behind 22050, and half of 192000 adds 96000. At 48000 the half rate is 24000, which
// the list already passes.
TEST_F(Push, RisingRatesExtendTheWarpListPastItsFirstRoom)
{
    void *x = make("@enable-envscale 1 @envwarp 0 0 1000 1500");
    EXPECT_EQ(get(x, "envwarp"), "0. 0. 1000. 1500.") << "no rate before DSP starts";
    struct { double rate; const char *stored; } table[] = {
        {44100, "0. 0. 1000. 1500. 22050. 22050."},
        {96000, "0. 0. 1000. 1500. 22050. 22050. 48000. 48000."},
        {192000, "0. 0. 1000. 1500. 22050. 22050. 48000. 48000. 96000. 96000."},
        {48000, "0. 0. 1000. 1500. 22050. 22050. 48000. 48000. 96000. 96000."}, // falling: nothing
    };
    for (auto &row : table) {
        dsp_on(row.rate, 64);
        block();
        EXPECT_EQ(get(x, "envwarp"), row.stored) << row.rate;
        auto warps = fake_engine::calls("qln_set_env_warp_array");
        ASSERT_FALSE(warps.empty());
        EXPECT_EQ(warps.back().args.size(), 1 + 2 * size_t(warps.back().args[0])) << row.rate;
        // Takes the number after the last space of the stored text, which is the final target, so
        // the last pushed value must agree with what the attribute shows.
        EXPECT_EQ(warps.back().args.back(), std::stod(std::strrchr(row.stored, ' '))) << row.rate;
        dsp_off();
    }
    object_free(x);
}

// Two ways to a new handle are tried, a rebuild after a window size change and a DSP start at
// another vector size. After each the list must come once and then stay away.
TEST_F(Push, EveryNewHandleReceivesTheStoredWarpList)
{
    const std::string list = "qln_set_env_warp_array 3. 0. 0. 1000. 1500. 22050. 22050.";
    void *x = make("@enable-envscale 1 @envwarp 0 0 1000 1500");
    dsp_on();
    block();
    EXPECT_EQ(pushed({"qln_set_env_warp_array"}), list);
    send(x, "windowsize 512");
    run_qelems();
    block();
    EXPECT_EQ(pushed({"qln_set_env_warp_array"}), list) << "after a rebuild";
    block();
    EXPECT_EQ(pushed({"qln_set_env_warp_array"}), "");
    // Assigning to dsp_ builds the new chain before the old one is destroyed, so there is no
    // DSP-off in between.
    dsp_on(44100, 128); // a DSP start that builds anew
    block();
    EXPECT_EQ(pushed({"qln_set_env_warp_array"}), list) << "after a DSP start at another vector size";
    dsp_on(44100, 128); // same parameters: the handle stays and has the list
    block();
    EXPECT_EQ(pushed({"qln_set_env_warp_array"}), "");
    object_free(x);
}

TEST_F(Push, AChangeMadeWhileItsValueIsPushedReachesTheNextBlock)
{
    // the setter runs from inside the engine call that pushes the first value, that is after
    // the block has read the value and before it would clear a mark cleared only after pushing
    struct { const char *box, *first, *call, *second, *then; } table[] = {
        {"", "transpose 700", "qln_set_transpose", "transpose 500", "qln_set_transpose 500."},
        {"", "stretch 2", "qln_set_stretch", "stretch 3", "qln_set_stretch 3."},
        {"@enable-envscale 1", "envscale 0.5", "qln_set_env_rescale", "envscale 1.25", "qln_set_env_rescale 1.25 1.25"},
        {"@enable-envscale 1", "envwarp 0 0 1000 1500", "qln_set_env_warp_array", "envwarp 0 0 2000 1000",
         "qln_set_env_warp_array 3. 0. 0. 2000. 1000. 22050. 22050."},
        {"@enable-remix 1", "remix 0.5", "qln_setSNReMixVal", "remix 0.25", "qln_setSNReMixVal 0.25 1. 0.1"},
        {"", "reset", "qln_reset", "reset", "qln_reset"},
    };
    for (auto &row : table) {
        void *x = make(row.box);
        dsp_on();
        // Spends what the new handle receives first, so that the next block has the row's first
        // message to push.
        block();
        send(x, row.first);
        bool sent = false;
        fake_engine::on_call([&](const fake_engine::Call &c) {
            // The flag lets the second message go out once, even if the same engine call comes
            // again, so its value is left for the following block.
            if (c.name == row.call && !sent) {
                sent = true;
                send(x, row.second);
            }
        });
        block();
        ASSERT_TRUE(sent) << row.first;
        // The hook refers to locals of this loop pass, so it is removed before they go out of
        // scope.
        fake_engine::on_call(nullptr);
        // Discards the block that pushed the first value; what is read next can only come from the
        // second message.
        pushed(kAll);
        block();
        EXPECT_EQ(pushed({row.call}), row.then) << row.first << " then " << row.second;
        dsp_off();
        object_free(x);
    }
}

TEST_F(Push, RemixResetAndStretch)
{
    struct { const char *box, *message, *pushes; } table[] = {
        {"@enable-remix 1 @remix 0.5 0.6 0.7 0.8 0.9", "remix 0.1", "qln_setSNReMixVal 0.1 0.6 0.9"},
        // transients remixed too (bit 8): values 3 and 4 through the transient control
        {"@transients 1 @enable-remix 1 @remix 0.5 0.6 0.7 0.8 0.9", "remix 0.1",
         "qln_setSNReMixVal 0.1 0.6 0.9 | qln_setTrReMixVal 0.7 0.8 1."},
        // remix off: the mark waits
        {"", "remix 0.1", ""},
        {"", "stretch 1.5", "qln_set_stretch 1.5"},
        {"", "speed 0.25", "qln_set_stretch 4."},
        {"", "reset", "qln_reset"},
    };
    const std::set<std::string> names = {"qln_setSNReMixVal", "qln_setTrReMixVal", "qln_set_stretch", "qln_reset"};
    for (auto &row : table) {
        void *x = make(row.box);
        dsp_on();
        block();
        pushed(names);
        send(x, row.message);
        block();
        EXPECT_EQ(pushed(names), row.pushes) << row.box << " then " << row.message;
        block();
        EXPECT_EQ(pushed(names), "") << row.box << ": once";
        dsp_off();
        object_free(x);
    }
}

// Settings given in the box are still pushed after the handle is built. The @envscale takes effect
// here without @enable-envscale, unlike the envscale message in
// ScalingWaitsForEnableEnvscaleAndTheRebuild. Nothing is expected for settings left alone, such as
// reset or the warp list.
TEST_F(Push, TheFirstBlockOfAHandleReceivesWhatItDoesNotHoldYet)
{
    void *x = make("@transpose 300 @enable-remix 1 @envscale 0.5 1.5 @stretch 2");
    dsp_on();
    block();
    EXPECT_EQ(pushed(kAll), "qln_set_transpose 300. | qln_set_f0max 500. | qln_set_env_rescale 0.5 1.5 | "
                            "qln_setSNReMixVal 1. 1. 0.1 | qln_set_stretch 2.");
    block();
    EXPECT_EQ(pushed(kAll), "qln_set_f0max 500.") << "then only the estimation limit";
    object_free(x);
}

// Two cross values fill the other pair with their complements: 0.2 and 0.7 give 0.8 as value 3 and
// 0.3 as value 4, and the engine's order makes that 0.2 0.8 0.7 0.3. In mode 6 source and filter
// each have their own limit or order, so with lpc for the source alone an order and an f0 limit go
// out together.
TEST_F(Push, CrossSynthesisAndSourceFilterModes)
{
    struct { int mode; const char *box, *message, *pushes; } table[] = {
        // the engine takes cross 1, 3, 2, 4, 5, 6
        {5, "", "cross 0.2 0.7", "qln_set_crossx_params 0.2 0.8 0.7 0.3 0. 0.5"},
        {5, "", "qfactor 3", "qln_set_crossx_params 1. 0. 1. 0. 3. 0.5"},
        {6, "", "", "qln_set_f0max 500. | qln_set_tenv_filter_f0max 500."},
        {6, "@envmode lpc trueenv @lpcorder 20 30 @maxfreq 600 700", "",
         "qln_set_lpcorder 20. | qln_set_tenv_filter_f0max 700."},
        {6, "", "source 0.5 0.25",
         "qln_set_f0max 500. | qln_set_tenv_filter_f0max 500. | qln_set_env_rescale 0.5 0.25"},
        // factors beyond what a source-filter handle takes at its end, not refused
        {6, "", "filter 2 -3",
         "qln_set_f0max 500. | qln_set_tenv_filter_f0max 500. | qln_set_filter_env_rescale 1.5 0."},
        {6, "", "source 0.5 7",
         "qln_set_f0max 500. | qln_set_tenv_filter_f0max 500. | qln_set_env_rescale 0.5 1.5"},
        // an f0 maximum beyond a quarter of the rate at that quarter, where the engine refuses it
        {6, "@maxfreq 20000 30000", "", "qln_set_f0max 11025. | qln_set_tenv_filter_f0max 11025."},
    };
    for (auto &row : table) {
        void *x = make(row.box, row.mode);
        dsp_on();
        block();
        pushed(kAll);
        // Rows without a message send nothing, as send() requires at least one atom; they show
        // what each block repeats by itself.
        if (*row.message)
            send(x, row.message);
        block();
        EXPECT_EQ(pushed(kAll), row.pushes) << row.mode << ": " << row.box << " / " << row.message;
        dsp_off();
        object_free(x);
    }
}

// No setting is touched here, so the values are the defaults, pushed by the first block because
// the build marks them as changed. The test above discards this same block before it looks.
TEST_F(Push, ABuildRaisesTheMarksOfModesFiveAndSix)
{
    struct { int mode; const char *first; } table[] = {
        {5, "qln_set_crossx_params 1. 0. 1. 0. 0. 0.5"},
        {6, "qln_set_f0max 500. | qln_set_tenv_filter_f0max 500. | qln_set_env_rescale 1. 1. | "
            "qln_set_filter_env_rescale 0. 0."},
    };
    for (auto &row : table) {
        void *x = make("", row.mode);
        dsp_on();
        block();
        EXPECT_EQ(pushed(kAll), row.first) << row.mode;
        dsp_off();
        object_free(x);
    }
}

} // namespace
