// quillon.play~ setters: accepted, clipped and refused values with their texts, the flags word
// with the rebuilds it causes, box attribute arguments against messages, allocation failures.
#include "play_fixture.h"

namespace {

using qlntest::Player;

// errors posted on the object since the last call
std::vector<std::string> errors_of(void *x, size_t &seen)
{
    std::vector<std::string> out;
    auto all = qlnmax::posts();
    // The index carries on from the previous call, so a post is looked at once. Only posts of
    // error level tied to x are kept; warnings, plain posts and errors of other boxes are passed
    // over.
    for (size_t i = seen; i < all.size(); ++i)
        if (all[i].level == qlnmax::Level::Error && all[i].object == x)
            out.push_back(all[i].text);
    // Moves to the end of the whole list, not just past the last match. The list must keep growing
    // while seen is in use: were it emptied between two calls, seen would lie beyond its end and
    // new errors would go unreported until it grew past that point.
    seen = all.size();
    return out;
}

// One message to a new box and what must follow from it. The attribute read back need not be the
// one the message names: "transpose disable" is checked on enable-transpose, and "stretch 2" on
// speed, which must read 0.5.
struct Row {
    const char *message;
    const char *attr;
    const char *value;                // "" when the attribute reads empty
    std::vector<std::string> errors;
};

// Each row gets its own box, so no row depends on a value left by an earlier one and rows can be
// added or moved freely. Values and error texts are compared as exact strings, so a float must be
// written as the getter prints it ("64.", not "64"), and any rewording of an error has to be
// repeated here.
TEST_F(Player, EverySetterOnAcceptedClippedAndRefusedInput)
{
    // Out-of-range input ends in two ways. channels, windowsize, fftover and oversamp are clipped
    // with an error; transpose, envscale, stretch, maxfreq and lpcorder are clipped silently.
    // stretch and speed are reciprocals of one value: "speed 4" reads as stretch 0.25, while
    // "speed 0" lands on stretch 100, hence speed 0.01. An envwarp list that does not start at 0 0
    // gets that pair put in front. A remix list that is too short is filled up, and a sixth number
    // is dropped.
    const Row table[] = {
        {"channels 3.9", "channels", "3", {}},
        {"channels 300", "channels", "256", {"argument channels too big (set to 256.000000)"}},
        {"channels", "channels", "1", {"missing or invalid argument for channels"}},
        {"windowsize foo", "windowsize", "1024", {"missing or invalid argument for windowsize"}},
        {"windowsize 10", "windowsize", "64", {"argument window size too small (set to 64.000000)"}},
        {"fftover 1024", "fftover", "3",
         {"note that the FFT size argument has been changed to a frequency oversampling factor = "
          "log2(FFTsize/windowsize)",
          "argument frequency oversampling too big (set to 3.000000)"}},
        {"fftover", "fftover", "0", {"missing or invalid argument for fftover"}},
        {"oversamp 100", "oversamp", "64.", {"argument oversamp too big (set to 64.000000)"}},
        {"oversamp x", "oversamp", "4.", {"missing or invalid argument for oversamp"}},
        {"transients yes", "transients", "1", {}},
        {"transients 0.5", "transients", "0", {}},
        {"transients maybe", "transients", "0", {"missing or invalid argument for transients"}},
        {"shapeinv enable", "shapeinv", "1", {}},
        {"shapeinv", "shapeinv", "0", {"missing or invalid argument for shapeinv"}},
        {"stereopres true", "stereopres", "1", {}},
        {"stereopres 7 x", "stereopres", "1", {}},
        {"enable-transpose off", "enable-transpose", "0", {}},
        {"enable-transpose sure", "enable-transpose", "1", {"missing or invalid argument for enable-transpose"}},
        {"transpose 6000", "transpose", "4800.", {}},
        {"transpose -7000", "transpose", "-4800.", {}},
        {"transpose", "transpose", "0.", {"missing argument for transposition"}},
        {"transpose foo", "transpose", "0.", {"invalid argument for transpose"}},
        {"transpose disable", "enable-transpose", "0", {}},
        {"transmode freq", "transmode", "freq", {}},
        {"transmode 2", "transmode", "time", {"missing or invalid argument for transmode"}},
        {"transmode fast", "transmode", "time", {"invalid argument 'fast' for transmode"}},
        {"mintrans 300", "mintrans", "0.", {}},
        {"mintrans -9000", "mintrans", "-4800.", {}},
        {"mintrans", "mintrans", "-1200.", {"missing or invalid argument for mintrans"}},
        {"maxtrans -5", "maxtrans", "0.", {}},
        {"maxtrans 9000", "maxtrans", "4800.", {}},
        {"maxtrans on", "maxtrans", "1200.", {"missing or invalid argument for maxtrans"}},
        {"envpres on", "envpres", "1", {}},
        {"envpres 2x", "envpres", "0", {"missing or invalid argument for envpres"}},
        {"enable-envtrans on", "envpres", "1", {}},
        {"enable-envtrans", "enable-envtrans", "0", {"missing or invalid argument for enable-envtrans"}},
        {"envtrans 200", "envtrans", "200.", {}},
        {"envtrans 9999", "envtrans", "4800.", {}},
        {"envtrans", "envtrans", "1.", {"missing argument for envtrans"}},
        {"envtrans foo", "envtrans", "1.", {"invalid argument for envtrans"}},
        {"envtrans yes", "enable-envtrans", "1", {}},
        {"enable-envscale no", "enable-envscale", "0", {}},
        {"enable-envscale 1.5", "enable-envscale", "1", {}},
        {"enable-envscale what", "enable-envscale", "0", {"missing or invalid argument for enable-envscale"}},
        {"envscale 0.5", "envscale", "0.5 0.5", {}},
        {"envscale 0.5 1.25", "envscale", "0.5 1.25", {}},
        {"envscale 1 -30", "envscale", "1. 0.5", {}},
        {"envscale 1e9", "envscale", "1.5 1.5", {}},
        {"envscale 0.5 x", "envscale", "0.5 1.", {}},
        {"envscale on", "enable-envscale", "1", {}},
        {"envscale", "envscale", "1. 1.", {"invalid argument for envscale"}},
        {"envscale foo", "envscale", "1. 1.", {"invalid argument for envscale"}},
        {"envwarp 100 200 2000 1800", "envwarp", "0. 0. 100. 200. 2000. 1800.", {}},
        {"envwarp 0 0 100 100", "envwarp", "0. 0. 100. 100.", {}},
        {"envwarp 100 200 50 300", "envwarp", "", {"envwarp argument list must have increasing source frequencies"}},
        {"envwarp 100 200 300", "envwarp", "", {"envwarp argument list must have even number of points"}},
        {"envwarp 100 -200", "envwarp", "", {"envwarp argument list must be positive numbers"}},
        {"envwarp 100 x", "envwarp", "", {"envwarp argument list must be positive numbers"}},
        {"envwarp", "envwarp", "", {"invalid argument for envwarp"}},
        {"envwarp foo", "envwarp", "", {"invalid argument for envwarp"}},
        {"envwarp on", "enable-envscale", "1", {}},
        {"envmode lpc", "envmode", "lpc", {}},
        {"envmode blah", "envmode", "trueenv", {"invalid argument for envmode"}},
        {"envmode 3", "envmode", "trueenv", {}},
        {"maxfreq 5", "maxfreq", "10.", {}},
        {"maxfreq 99.5", "maxfreq", "99.", {}},
        {"maxfreq x", "maxfreq", "500.", {}},
        {"lpcorder 2000", "lpcorder", "1024", {}},
        {"lpcorder -3", "lpcorder", "0", {}},
        {"lpcorder 20.7", "lpcorder", "20", {}},
        {"enable-remix on", "enable-remix", "1", {}},
        {"enable-remix", "enable-remix", "0", {"missing or invalid argument for enable-remix"}},
        {"remix 0.5 0.25", "remix", "0.5 0.25 1. 0. 0.1", {}},
        {"remix 1 2 3 4 5 6", "remix", "1. 2. 3. 4. 5.", {}},
        {"remix 2 x 3", "remix", "2. 1. 1. 0. 0.1", {}},
        {"remix on", "enable-remix", "1", {}},
        {"remix foo", "remix", "1. 1. 1. 0. 0.1", {"invalid argument for remix"}},
        {"sinmode additive", "sinmode", "additive", {}},
        {"sinmode", "sinmode", "vocoder", {"missing or invalid argument for remix"}},
        {"sinmode fast", "sinmode", "vocoder", {"invalid argument 'fast' for sinusoids remix mode"}},
        {"stretch 1000", "stretch", "100.", {}},
        {"stretch 2", "speed", "0.5", {}},
        {"stretch", "stretch", "1.", {"missing or invalid argument for stretch"}},
        {"speed 0", "stretch", "100.", {}},
        {"speed 0", "speed", "0.01", {}},
        {"speed -2", "stretch", "0.01", {}},
        {"speed 4", "stretch", "0.25", {}},
        {"speed", "speed", "1.", {"missing or invalid argument for speed"}},
        {"bufferindex 0", "bufferindex", "1", {}},
        {"bufferindex -3", "bufferindex", "1", {}},
        {"bufferindex 4", "bufferindex", "4", {}},
        {"bufferindex x", "bufferindex", "1", {"missing or invalid argument for bufferindex attribute"}},
        {"audio voice", "audio", "voice", {}},
    };
    for (const Row &row : table) {
        void *x = box();
        size_t seen = 0;
        // The result is dropped on purpose: the call only moves seen past everything posted so
        // far. As seen starts at 0 for every row, the list still holds earlier rows' errors, and a
        // new box may get the address of a freed one, whose errors would then count as its own.
        errors_of(x, seen);
        send(x, row.message);
        // Compares the whole list, so a row with {} fails on any error, and a row with two errors,
        // such as "fftover 1024", also fixes their order.
        EXPECT_EQ(errors_of(x, seen), row.errors) << row.message;
        EXPECT_EQ(get(x, row.attr), row.value) << row.message;
        object_free(x);
    }
}

// All rows share one box, so their order matters: a value set while its feature is off is stored
// but reported as off, and shows once the switch is turned on. "transpose 700" first answers
// "transpose off", then "transpose 700." after enable-transpose 1.
TEST_F(Player, GetMethodsReportSwitchedOffValuesAsOff)
{
    void *x = box();
    // Columns are the message that changes the state, the get message, and the one reply expected.
    // The getenvpres row sends no envpres: it reads on because enabling envtrans brings envelope
    // preservation with it.
    const char *table[][3] = {
        {"enable-transpose 0", "gettranspose", "transpose off"},
        {"transpose 700", "gettranspose", "transpose off"},
        {"enable-transpose 1", "gettranspose", "transpose 700."},
        {"enable-envscale 0", "getenvscale", "envscale off"},
        {"envscale 0.75 1.25", "getenvscale", "envscale off"},
        {"enable-envscale 1", "getenvscale", "envscale 0.75 1.25"},
        {"envtrans 200", "getenvtrans", "envtrans off"},
        {"enable-envtrans 1", "getenvtrans", "envtrans 200."},
        {"enable-envtrans 1", "getenvpres", "envpres on"},
        {"remix 0.5", "getremix", "remix off"},
        {"enable-remix 1", "getremix", "remix 0.5 1. 1. 0. 0.1"},
        {"transients 1", "gettransients", "transients on"},
    };
    for (auto &row : table) {
        send(x, row[0]);
        // Throws away whatever the setter itself sent out, so that the comparison below sees the
        // answer to the get message alone.
        replies();
        send(x, row[1]);
        EXPECT_EQ(replies(), std::vector<std::string>{row[2]}) << row[0];
    }
}

// The same value has a different side effect depending on how it arrives: typed in the box it also
// turns its feature on, sent as a message it leaves the switch as it was.
TEST_F(Player, BoxAttributeArgumentsSwitchTheirEnableOnButMessagesDoNot)
{
    // The switch is turned off first and the value comes after it, so reading 1 shows that
    // @transpose turned it back on, not that it was on by default.
    void *boxed = box("snd @enable-transpose 0 @transpose 300");
    EXPECT_EQ(get(boxed, "enable-transpose"), "1");
    EXPECT_EQ(get(boxed, "transpose"), "300.");
    // The same two settings as messages, in the same order: the value is stored and the switch
    // stays at 0.
    void *sent = box("snd");
    send(sent, "enable-transpose 0");
    send(sent, "transpose 300");
    EXPECT_EQ(get(sent, "enable-transpose"), "0");
    EXPECT_EQ(get(sent, "transpose"), "300.");

    // envscale and envwarp share one switch, enable-envscale. The envwarp list is read as pairs of
    // source and target, here 100 to 50 and 10 to 10; the source falls from 100 to 10, which gets
    // the list refused, yet the switch must be on.
    struct { const char *args, *attr, *value; } table[] = {
        {"snd @envtrans 200", "enable-envtrans", "1"},
        {"snd @envscale 2", "enable-envscale", "1"},
        {"snd @envwarp 100 50 10 10", "enable-envscale", "1"}, // also after a refused list
        {"snd @remix 0.5", "enable-remix", "1"},
        {"snd @transients 1", "transients", "1"},
    };
    for (auto &row : table)
        EXPECT_EQ(get(box(row.args), row.attr), row.value) << row.args;
    // In a box, envtrans reaches two switches: it turns on enable-envtrans, and with it envpres,
    // while its own value is kept.
    void *x = box("snd @envtrans 200");
    EXPECT_EQ(get(x, "envpres"), "1");
    EXPECT_EQ(get(x, "envtrans"), "200.");
}

// attributes written through the attribute API read back what was stored
TEST_F(Player, AttributeApiRoundTripsEveryStoredValue)
{
    void *x = box();
    // Values must lie inside their ranges and be written in the stored form, or they would not
    // read back unchanged: envwarp therefore starts with its 0 0 pair. speed is left out because
    // it would overwrite stretch. enable-transpose 0 followed by a transpose value also checks
    // that the attribute API, like a message, leaves the switch alone.
    struct { const char *attr, *value; } table[] = {
        {"channels", "7"}, {"windowsize", "2048"}, {"fftover", "2"}, {"oversamp", "6.5"}, {"transients", "1"},
        {"shapeinv", "1"}, {"stereopres", "1"}, {"enable-transpose", "0"}, {"transpose", "-350.5"},
        {"transmode", "auto"}, {"mintrans", "-2400."}, {"maxtrans", "2400."}, {"envpres", "1"},
        {"enable-envtrans", "1"}, {"envtrans", "-100."}, {"enable-envscale", "1"}, {"envscale", "0.5 1.5"},
        {"envwarp", "0. 0. 100. 150."}, {"envmode", "lpc"}, {"maxfreq", "250."}, {"lpcorder", "30"},
        {"enable-remix", "1"}, {"remix", "0.1 0.2 0.3 0.4 0.5"}, {"sinmode", "additive"}, {"stretch", "2.5"},
        {"bufferindex", "3"}, {"audio", "voice"}, {"begin", "100."}, {"end", "2000."},
    };
    for (auto &row : table) {
        auto a = qlntest::atoms(row.value);
        EXPECT_EQ(object_attr_setvalueof(x, gensym(row.attr), long(a.size()), a.data()), MAX_ERR_NONE) << row.attr;
    }
    // Reading starts only after every value is written, so a setter that disturbs another
    // attribute's value is caught too.
    for (auto &row : table)
        EXPECT_EQ(get(x, row.attr), row.value) << row.attr;
}

// The attributes cover different shapes of value: a pair of floats, a symbol, longer lists and
// integers, so that more than one way of filling the atoms meets the failure.
TEST_F(Player, GettersReturnMinusFourWhenAtomsCannotBeAllocated)
{
    void *x = box();
    for (const char *attr : {"envscale", "transmode", "remix", "channels", "bufferindex", "envwarp"}) {
        qlnmax::fail_atom_alloc(true);
        // A zero count and a null pointer ask the getter to allocate the atoms itself, which is
        // the step made to fail.
        long ac = 0;
        t_atom *av = nullptr;
        EXPECT_EQ(object_attr_getvalueof(x, gensym(attr), &ac, &av), MAX_ERR_OUT_OF_MEM) << attr;
        // Allocation has to work again before the next round. The check above is an EXPECT for
        // this reason: an ASSERT would return early and leave the failure switched on.
        qlnmax::fail_atom_alloc(false);
        // The pointer must stay null after a failure, as a caller would otherwise take it for
        // memory to free.
        EXPECT_EQ(av, nullptr);
    }
}

} // namespace
