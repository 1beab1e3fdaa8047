// Kelo client: binding without the container external and with one method missing, and the
// time-to-index functions of regular and time-tagged tracks.
#include "kelo_client.h"
#include "max/max_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(KeloClient, BindsNothingWithoutTheExternalAndStopsAtAMissingMethod)
{
    qlnmax::reset();
    EXPECT_EQ(keloExt_init(), -1024);
    void *ref = nullptr;
    EXPECT_EQ(keloRef_connect(&ref, nullptr, gensym("snd")), -1); // every stub gives its default
    EXPECT_EQ(kelo_getTrack(nullptr, 0, 0), nullptr);
    EXPECT_EQ(kelo_getTrackIndex(nullptr, gensym("audio")), 0);

    qlnmax::add_external_folder(QLN_KELO_PARTIAL_EXTERNALS);
    EXPECT_EQ(keloExt_init(), -1);
    EXPECT_EQ(keloExt_init(), -1); // tried again, still missing
    // the bound methods work; the missing one (the class's fallback) keeps its stub's default
    EXPECT_EQ(keloRef_connect(&ref, nullptr, gensym("nothing here")), 1);
    EXPECT_EQ(keloTrk_getChangedInfo(nullptr, nullptr), 0);
    // methods after the group of the missing one are never fetched
    EXPECT_EQ(keloType_register(gensym("t"), nullptr), -1);
    qlnmax::reset();
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct TimeRow {
    const char *what;
    int current, next, nearest, inter;
    double fraction;
};

KeloTrkSt regular(int frames)
{
    KeloTrkSt t{};
    t.channels = 1;
    t.frames = frames;
    t.samplerate = 1000; // one frame per ms: times read as frame positions
    t.sampleperiod = 1;
    t.sampleoffset = 10;
    return t;
}

TEST(KeloClient, TimeFunctionsOnRegularAndTaggedTracks)
{
    static double tags[] = {0, 10, 10, 30, 40};
    static double same[] = {5, 5, 5};
    KeloTrkSt reg = regular(5), empty = regular(0);
    KeloTrkSt tag{}, flat{}, none{};
    tag.frames = 5;
    tag.times = tags;
    flat.frames = 3;
    flat.times = same;
    none.times = tags; // tagged, no frames
    struct {
        const KeloTrkSt *track;
        double t;
        int hint;
        TimeRow want;
    } table[] = {
        {&reg, 12.25, 0, {"regular inside", 2, 3, 2, 2, 0.25}},
        {&reg, 12.75, 0, {"regular rounds up", 2, 3, 3, 2, 0.75}},
        {&reg, 5, 0, {"regular before", -1, 0, 0, 0, 0}},
        {&reg, 20, 0, {"regular after", 4, 5, 4, 4, 0}},
        {&reg, 14, 0, {"regular last frame", 4, 4, 4, 4, 0}},
        {&reg, kNaN, 0, {"regular NaN", -1, 0, 0, 0, 0}},
        {&empty, 12, 7, {"regular empty", -1, 0, 7, -1, 0}},
        {&tag, 25, 3, {"tagged inside", 2, 3, 3, 2, 0.75}},
        {&tag, 20, 0, {"tagged tie goes later", 2, 3, 3, 2, 0.5}},
        {&tag, 25, 99, {"tagged hint out of range", 2, 3, 3, 2, 0.75}},
        {&tag, 25, -5, {"tagged negative hint", 2, 3, 3, 2, 0.75}},
        {&tag, 10, 0, {"tagged on equal tags", 2, 1, 2, 2, 0}},
        {&tag, 0, 2, {"tagged first tag", 0, 0, 0, 0, 0}},
        {&tag, -3, 2, {"tagged before", -1, 0, 0, 0, 0}},
        {&tag, 40, 0, {"tagged last tag", 4, 5, 4, 4, 0}},
        {&tag, 1e9, 0, {"tagged far after", 4, 5, 4, 4, 0}},
        {&tag, kNaN, 99, {"tagged NaN", -1, 0, 0, 0, 0}},
        {&flat, 5, 99, {"tagged zero span", 2, 0, 0, 0, 0}},
        {&flat, 7, 99, {"tagged zero span after", 2, 3, 2, 2, 0}},
        {&none, 5, 4, {"tagged empty", -1, 0, 4, 4, -1}},
    };
    for (auto &row : table) {
        const KeloTrkSt *t = row.track;
        EXPECT_EQ(keloTrk_getCurrentIndex(t, row.t, row.hint), row.want.current) << row.want.what;
        EXPECT_EQ(keloTrk_getNextIndex(t, row.t, row.hint), row.want.next) << row.want.what;
        EXPECT_EQ(keloTrk_getNearestIndex(t, row.t, row.hint), row.want.nearest) << row.want.what;
        double f = -1;
        EXPECT_EQ(keloTrk_getInterIndex(t, row.t, row.hint, &f), row.want.inter) << row.want.what;
        // the ms-to-frame product rounds in the last bits only
        EXPECT_NEAR(f, row.want.fraction, 1e-12) << row.want.what;
    }
    EXPECT_EQ(keloTrk_getBegin(&reg), 10);
    EXPECT_EQ(keloTrk_getEnd(&reg), 15);
    EXPECT_EQ(keloTrk_getBegin(&tag), 0);
    EXPECT_EQ(keloTrk_getEnd(&tag), 40);
    EXPECT_EQ(keloTrk_getBegin(&none), 0);
    EXPECT_EQ(keloTrk_getEnd(&none), 0);
}

} // namespace
