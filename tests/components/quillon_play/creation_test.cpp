// quillon.play~ boxes: the banner, creation arguments with their clipping, outlets, and every
// default through the attribute API and the get methods.
#include "play_fixture.h"

namespace {

using qlntest::Player;

// The tests create boxes through the fake Max host and look at them from outside: posted lines,
// outlet counts, attribute values and replies to messages. The same defaults are read by two
// routes, as attributes and through the get methods, and the two do not print alike. Values are
// compared as text, so number formatting is part of what is checked: a float prints with its
// point, as in "4.", and an integer without.
TEST_F(Player, BannerOnceAndDefaultsOfABoxWithoutArguments)
{
    void *x = box();
    // The second box exists only so that the count below can show the banner is not posted again.
    box();
    auto p = posts();
    // Fatal, because p[0] is read next.
    ASSERT_GE(p.size(), 1u);
    EXPECT_EQ(p[0], "quillon.play~, Quillon for Max/MSP, version 2.18.1  (04/2017)");
    EXPECT_EQ(std::count(p.begin(), p.end(), p[0]), 1);

    EXPECT_EQ(qlnmax::signal_outlet_count(x), 1);
    // One signal outlet plus the info outlet.
    EXPECT_EQ(qlnmax::outlet_count(x), 2);
    // An enable switch and its value are separate attributes here: enable-envtrans is 0 while
    // envtrans still reads "1.".
    struct { const char *attr, *value; } table[] = {
        {"channels", "1"}, {"windowsize", "1024"}, {"fftover", "0"}, {"oversamp", "4."},
        {"transients", "0"}, {"shapeinv", "0"}, {"stereopres", "0"}, {"enable-transpose", "1"},
        {"transpose", "0."}, {"transmode", "time"}, {"mintrans", "-1200."}, {"maxtrans", "1200."},
        {"envpres", "0"}, {"enable-envtrans", "0"}, {"envtrans", "1."}, {"enable-envscale", "0"},
        {"envscale", "1. 1."}, {"envwarp", ""}, {"envmode", "trueenv"}, {"maxfreq", "500."},
        {"lpcorder", "12"}, {"enable-remix", "0"}, {"remix", "1. 1. 1. 0. 0.1"}, {"sinmode", "vocoder"},
        {"stretch", "1."}, {"speed", "1."}, {"audio", "audio"}, {"bufferindex", "1"},
        {"begin", "0."}, {"end", "22369620."},
    };
    for (auto &row : table)
        EXPECT_EQ(get(x, row.attr), row.value) << row.attr;
}

} // namespace

namespace {

using qlntest::Player;

// The first slot is taken by the source, so channels, window size, FFT oversampling and
// oversampling start at the second. Out-of-range numbers are moved to the nearest limit and each
// posts an error: "snd 0 10 9 2.5" becomes 1, 64, 3 and 3. Fractions of the three integer
// arguments are cut off without an error, so 2.7 channels become 2 and a window of 1500.9 becomes
// 1500, while oversamp keeps its 5.5.
TEST_F(Player, CreationArgumentsAreReadFromTheRightAndClipped)
{
    struct {
        const char *args;
        const char *channels, *window, *fftover, *oversamp;
        std::vector<std::string> errors;
    } table[] = {
        {"snd 2 2048 1 8", "2", "2048", "1", "8.", {}},
        {"snd 2", "2", "1024", "0", "4.", {}},
        {"snd 1 100000", "1", "65536", "0", "4.", {"argument window size too big (set to 65536.000000)"}},
        {"snd 0 10 9 2.5", "1", "64", "3", "3.",
         {"argument channels too small (set to 1.000000)", "argument window size too small (set to 64.000000)",
          "argument frequency oversampling too big (set to 3.000000)", "argument oversamp too small (set to 3.000000)"}},
        {"snd 2.7 1500.9 1.9 5.5", "2", "1500", "1", "5.5", {}},
        {"snd x y", "1", "1024", "0", "4.", {}},      // non-numbers give the defaults silently
        {"3 2 512", "2", "512", "0", "4.", {}},        // the first slot is the source's even when a number
    };
    for (auto &row : table) {
        void *x = box(row.args);
        posts();
        EXPECT_EQ(get(x, "channels"), row.channels) << row.args;
        EXPECT_EQ(get(x, "windowsize"), row.window) << row.args;
        EXPECT_EQ(get(x, "fftover"), row.fftover) << row.args;
        EXPECT_EQ(get(x, "oversamp"), row.oversamp) << row.args;
        std::vector<std::string> errors;
        // Filtering by level and object leaves out the banner and whatever other boxes have
        // posted.
        for (auto &p : qlnmax::posts())
            if (p.level == qlnmax::Level::Error && p.object == x)
                errors.push_back(p.text);
        // Whole lists are compared, so the errors must come in argument order, and an empty list
        // demands that there are none.
        EXPECT_EQ(errors, row.errors) << row.args;
    }
}

// Two channels give outlets 0 and 1 for signal and put the info outlet at index 2. The reply to a
// get message is used to find out which outlet carries information.
TEST_F(Player, SignalOutletsFollowTheChannelsWithTheInfoOutletRightmost)
{
    void *x = box("snd 2");
    EXPECT_EQ(qlnmax::signal_outlet_count(x), 2);
    EXPECT_EQ(qlnmax::outlet_count(x), 3);
    send(x, "getchannels");
    auto r = qlnmax::outlet_messages();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].outlet, 2); // numbered from the left: the third, rightmost
}

// A get method folds the switch into its answer. With the switch off it replies "off" even though
// the attribute holds a value: getenvscale says "envscale off" while the attribute reads "1. 1.".
// Transposition is enabled by default, so gettranspose replies with its number.
TEST_F(Player, GetMethodsReplyWithTheDefaults)
{
    void *x = box();
    const char *table[][2] = {
        {"getchannels", "channels 1"}, {"getwindowsize", "windowsize 1024"}, {"getfftover", "fftover 0"},
        {"getoversamp", "oversamp 4."}, {"gettransients", "transients off"}, {"getshapeinv", "shapeinv off"},
        {"getstereopres", "stereopres off"}, {"gettranspose", "transpose 0."}, {"gettransmode", "transmode time"},
        {"getmintrans", "mintrans -1200."}, {"getmaxtrans", "maxtrans 1200."}, {"getenvpres", "envpres off"},
        {"getenvtrans", "envtrans off"}, {"getenvscale", "envscale off"}, {"getenvmode", "envmode trueenv"},
        {"getmaxfreq", "maxfreq 500."}, {"getlpcorder", "lpcorder 12"}, {"getremix", "remix off"},
        {"getsinmode", "sinmode vocoder"}, {"getstretch", "stretch 1."},
    };
    for (auto &row : table) {
        // Empties the collected replies first, so the comparison below sees the answer to this
        // message alone.
        replies();
        send(x, row[0]);
        EXPECT_EQ(replies(), std::vector<std::string>{row[1]}) << row[0];
    }
}

TEST_F(Player, AttributeLabelsStylesAndOrders)
{
    void *x = box();
    // Reads one property of an attribute and turns its atoms into text, so labels, numbers and
    // enum lists can all be compared as strings.
    auto aa = [&](const char *attr, const char *name) {
        auto v = qlnmax::attr_attribute(x, gensym(attr), gensym(name));
        return qlntest::text(nullptr, v.data(), long(v.size()));
    };
    // An empty style means that the attribute has none set. The order numbers are compared
    // literally, so moving an attribute in the inspector means changing its row here.
    struct { const char *attr, *label, *style, *order; } table[] = {
        {"windowsize", "Window Size", "", "2"},
        {"transients", "Enable Transient Preservation", "onoff", "100"},
        {"enable-transpose", "Enable Transposition", "onoff", "200"},
        {"transmode", "Transposition Mode", "enum", "202"},
        {"envpres", "Enable Envelope Preservation", "onoff", "300"},
        {"enable-envscale", "Enable Envelope Transposition", "", "303"},
        {"envwarp", "Envelope Warping BPF", "", "305"},
        {"sinmode", "Sinusoids Remix Mode", "enum", "402"},
        {"audio", "Kelo Audio Track Name", "", "900"},
        {"bufferindex", "Kelo Audio Buffer Index", "", "910"},
        {"stretch", "Time-Streching Factor", "", "1000"},
    };
    for (auto &row : table) {
        EXPECT_EQ(aa(row.attr, "label"), row.label) << row.attr;
        EXPECT_EQ(aa(row.attr, "style"), row.style) << row.attr;
        EXPECT_EQ(aa(row.attr, "order"), row.order) << row.attr;
    }
    EXPECT_EQ(aa("transmode", "enumvals"), "time auto freq");
    EXPECT_EQ(aa("channels", "invisible"), "1");
    EXPECT_EQ(aa("speed", "invisible"), "1");
    EXPECT_EQ(aa("begin", "label"), "Play/Loop Start Point");
    // a transpose switch restyles this object's attribute only
    send(x, "transpose off");
    // The style follows the switch in both directions, enum after off and text after on, hence the
    // second message.
    EXPECT_EQ(aa("transpose", "style"), "enum");
    send(x, "transpose on");
    EXPECT_EQ(aa("transpose", "style"), "text");
}

} // namespace
