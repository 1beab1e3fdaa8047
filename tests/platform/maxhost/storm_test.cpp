// The storm driver: its score line, the events one seed gives (every kind, from the class's own
// messages and attributes, within its times), and a stormed single-threaded run that repeats
// exactly and leaves nothing locked.
#include "host_fixture.h"
#include "storm_checks.h"

#include "Storm.h"

namespace {

using qlnhost::Event;

// Follows a storm from its score line through the events add_storm draws from a seed to a complete
// run of the gain external. The first tests only parse or generate, so the files and classes they
// name need not exist. The generated list is checked for its times, its order and the presence of
// each kind of event, since the exact events depend on the seed. The last test runs one seed twice
// and compares samples, posts and outlet messages. The score built here has two lines before the
// storm, which is why faults are expected at t:3.
std::string storm_score(const std::string &storm_line)
{
    return "object g qlntest.gain~ snd\nuntil 1000\n" + storm_line + "\n";
}

TEST(StormScore, LinesAndTheirFaults)
{
    // Errors are compared as prefixes, so an entry may stop before the end of the real message, as
    // the usage texts do.
    struct Case {
        std::string score;
        std::string error; // empty: accepted
    } cases[] = {
        {storm_score("storm g 7"), ""},
        {storm_score("storm g 7 from 100 to 900 every 20 rates 48000 96000 vectors 64 skip mark gain"), ""},
        {storm_score("storm x 7"), "t:3: no object \"x\" above this line"},
        {storm_score("storm g"), "t:3: usage: storm <id> <seed>"},
        {storm_score("storm g -1"), "t:3: usage: storm <id> <seed>"},
        {storm_score("storm g 1.5"), "t:3: usage: storm <id> <seed>"},
        {storm_score("storm g 7 every 0"), "t:3: every 0 is not a time in ms above 0"},
        {storm_score("storm g 7 every"), "t:3: every takes one time in ms"},
        {storm_score("storm g 7 rates 0"), "t:3: sample rate 0 is outside 1 .. 768000"},
        {storm_score("storm g 7 rates"), "t:3: rates takes one sample rate or more"},
        {storm_score("storm g 7 vectors 9000"), "t:3: vector size 9000 is outside 1 .. 8192"},
        {storm_score("storm g 7 vectors 64.5"), "t:3: vector size 64.500000 is outside 1 .. 8192"},
        {storm_score("storm g 7 from 200 to 100"), "t:3: the storm ends (to 100.000000) before it starts"},
        {storm_score("storm g 7 often"), "t:3: \"often\" is not one of from, to, every, rates, vectors, skip, only"},
        {storm_score("storm g 7 only gain"), ""},
        {"object g qlntest.gain~ snd\nuntil g end\nstorm g 7\n",
         "t:3: give the storm an end (\"to <ms>\") or the score \"until <ms>\""},
        {"object g qlntest.gain~ snd\nuntil g end\nstorm g 7 to 500\n", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.score);
        std::vector<std::string> errors;
        qlnhost::Score s = qlntest::parse(c.score, errors);
        if (c.error.empty()) {
            // The streamed text is evaluated only if the check fails, that is, when there is a
            // first error to show.
            EXPECT_TRUE(errors.empty()) << errors[0];
            EXPECT_EQ(s.storms.size(), 1u);
        } else {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].substr(0, c.error.size()), c.error);
        }
    }
    std::vector<std::string> errors;
    // Being accepted is not enough, so the longest line is read again for its values. A word such
    // as "rates" takes what follows up to the next keyword: 48000 and 96000 end at "vectors".
    qlnhost::Score s = qlntest::parse(storm_score("storm g 7 from 100 to 900 every 20 rates 48000 96000 vectors 64 skip mark gain"), errors);
    ASSERT_EQ(s.storms.size(), 1u);
    const qlnhost::StormDecl &d = s.storms[0];
    EXPECT_EQ(d.id, "g");
    EXPECT_EQ(d.seed, 7u);
    EXPECT_EQ(d.from, 100);
    EXPECT_EQ(d.to, 900);
    EXPECT_EQ(d.every, 20);
    EXPECT_EQ(d.rates, (std::vector<double>{48000, 96000}));
    EXPECT_EQ(d.vectors, (std::vector<long>{64}));
    EXPECT_EQ(d.skip, (std::vector<std::string>{"mark", "gain"}));
}

// A score with two buffer~ objects read from files, an empty one, a container and the object.
qlnhost::Score storm_sources()
{
    std::vector<std::string> errors;
    // These lines are parsed and not run, so no sound file is opened. Without "at" lines the score
    // has no events of its own, and what is in the list later comes from add_storm.
    qlnhost::Score s = qlntest::parse("buffer a a.wav\nbuffer b b.wav\nbuffer c\nobject k kelo box1 audio a.wav\n"
                                      "object p some.class\nuntil 20000\n",
                                      errors);
    EXPECT_TRUE(errors.empty());
    return s;
}

// Makes a storm for p directly from a declaration, without a score line, and returns its events as
// text in list order. The origin of an event also describes it, as in ": p stop", so time and
// origin are enough to compare storms and to search them.
std::vector<std::string> storm_lines(unsigned long long seed, const std::vector<std::string> &skip = {},
                                     const std::vector<std::string> &only = {})
{
    qlnhost::Score s = storm_sources();
    qlnhost::StormDecl d;
    d.id = "p";
    d.seed = seed;
    d.from = 1000;
    d.to = 19000;
    d.skip = skip;
    d.only = only;
    d.origin = "t:9";
    // Stands for what a loaded class would report about itself. Passing the lists in lets the
    // generator be tested without an external.
    const std::vector<qlnmax::ClassMessage> messages{{gensym("set"), true}, {gensym("stop"), false}, {gensym("play"), true}};
    const std::vector<qlnmax::ClassAttribute> attributes{{gensym("gain"), gensym("float64")}, {gensym("mode"), gensym("long")},
                                                         {gensym("name"), gensym("symbol")}};
    qlnhost::add_storm(s, d, 20000, messages, attributes);
    std::vector<std::string> out;
    for (const Event &e : s.events)
        out.push_back(std::to_string(e.time) + " " + e.origin);
    return out;
}

TEST(Storm, OneSeedGivesOneStormOfEveryKindWithinItsTimes)
{
    // Each call starts from a fresh score, so equal lists mean that nothing but the seed steers
    // the choice, with no state carried from one storm to the next.
    const std::vector<std::string> a = storm_lines(7), b = storm_lines(7), c = storm_lines(8);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // "only" keeps the messages to the object to those named
    for (const std::string &line : storm_lines(7, {}, {"stop"})) {
        if (line.find(": p ") != std::string::npos) {
            // The unknown message stays in although "only" does not name it: it tests how the
            // object answers a selector it lacks.
            EXPECT_TRUE(line.find(": p stop") != std::string::npos || line.find(": p storm-unknown") != std::string::npos)
                << line;
        }
    }

    qlnhost::Score s = storm_sources();
    qlnhost::StormDecl d;
    d.id = "p";
    d.seed = 7;
    d.from = 1000;
    d.to = 19000;
    // Two rates and two sizes are given so that the restarts found below can be held against
    // exactly these values.
    d.rates = {48000, 96000};
    d.vectors = {32, 1024};
    d.skip = {"stop"};
    d.origin = "t:9";
    qlnhost::add_storm(s, d, 20000, {{gensym("set"), true}, {gensym("stop"), false}},
                       {{gensym("gain"), gensym("float64")}});
    // 18 s at one event per 50 ms on average
    ASSERT_GT(s.events.size(), 250u);
    // 18000 ms at 50 ms each is 360 events. The bounds are wide because the gaps are random and a
    // deletion adds a second event for making the source again.
    ASSERT_LT(s.events.size(), 500u);
    // Counts what was met, so that the end of the test can tell if a kind never occurred.
    std::map<std::string, int> seen;
    for (size_t i = 0; i < s.events.size(); ++i) {
        const Event &e = s.events[i];
        SCOPED_TRACE(e.origin);
        EXPECT_GE(e.time, 1000);
        EXPECT_LE(e.time, 19000);
        if (i > 0) {
            // Events are run from the front of the list, so equal times are allowed but a step
            // back is not.
            EXPECT_GE(e.time, s.events[i - 1].time);
        }
        switch (e.kind) {
        case Event::Kind::Message: {
            const std::string sel = e.selector->s_name;
            if (e.target == "p") {
                // Three origins meet here: a message of the class, an attribute sent by its name,
                // and a selector the class does not have.
                EXPECT_TRUE(sel == "set" || sel == "gain" || sel == "storm-unknown") << sel; // "stop" is skipped
                // a source change is "set" and one of the sources' names; other "set" messages
                // come with random atoms
                const bool source = sel == "set" && e.atoms.size() == 1 && e.atoms[0].a_type == A_SYM &&
                                    std::set<std::string>{"a", "b", "c", "box1"}.count(e.atoms[0].a_w.w_sym->s_name);
                // Changes of source are counted apart from other messages, because a storm with
                // random "set" atoms alone would never move p to another buffer~ or container.
                ++seen[source ? "set" : "message"];
            } else {
                EXPECT_TRUE(e.target == "a" || e.target == "b" || e.target == "c") << e.target;
                EXPECT_TRUE(sel == "replace" || sel == "sizeinsamps") << sel;
                ++seen[sel];
            }
            break;
        }
        // Order at equal times matters: the deletion has to stand directly before the new object,
        // or the name would still be in use when it is made again.
        case Event::Kind::Free: {
            // a source is deleted and made again at once, under its own name
            ASSERT_LT(i + 1, s.events.size());
            const Event &next = s.events[i + 1];
            EXPECT_EQ(next.time, e.time);
            EXPECT_EQ(next.target, e.target);
            if (e.target == "k") {
                EXPECT_EQ(next.kind, Event::Kind::MakeObject);
                // What decl indexes depends on the kind: s.objects for MakeObject and s.buffers
                // for MakeBuffer. The new entry must have the class of the one it replaces.
                EXPECT_EQ(s.objects[next.decl].classname, "kelo");
                ++seen["container"];
            } else {
                EXPECT_EQ(next.kind, Event::Kind::MakeBuffer);
                EXPECT_EQ(s.buffers[next.decl].name, e.target);
                ++seen["remake"];
            }
            break;
        }
        case Event::Kind::DspOn:
            EXPECT_TRUE(e.samplerate == 48000 || e.samplerate == 96000);
            EXPECT_TRUE(e.vectorsize == 32 || e.vectorsize == 1024);
            ++seen["dsp on"];
            break;
        case Event::Kind::DspOff: {
            // DSP comes back within 65 ms
            bool back = false;
            // The list is in time order, so the search can stop at the first event later than 65
            // ms: after a stop at 5000, a start has to be found by 5065. The start must also lie
            // within the storm's own end, as the check on times above covers it too.
            for (size_t j = i + 1; j < s.events.size() && s.events[j].time <= e.time + 65; ++j)
                back |= s.events[j].kind == Event::Kind::DspOn;
            EXPECT_TRUE(back);
            ++seen["dsp off"];
            break;
        }
        // Already checked by the deletion before them, which looks one event ahead.
        case Event::Kind::MakeBuffer:
        case Event::Kind::MakeObject:
            break;
        default:
            ADD_FAILURE() << "an event of a kind the storm does not make";
        }
    }
    // A kind that was never counted reads as 0 from the map and fails under its own name.
    for (const char *kind : {"message", "set", "replace", "sizeinsamps", "remake", "container", "dsp on", "dsp off"})
        EXPECT_GT(seen[kind], 0) << kind;
}

// The gain external in a stormed single-threaded run: one seed gives the same run twice.
qlnhost::RunReport stormed_gain_run(const std::string &out, unsigned long long seed, bool threaded, void **gain)
{
    const std::string dir = qlntest::temp_dir();
    // The two sources differ in channels, rate and length, so a switch between them changes more
    // than the samples. The same content is written for both runs, which keeps them comparable.
    qlntest::write_sound(dir + "/storm_a.wav", qlntest::tones(2, 44100, 44100));
    qlntest::write_sound(dir + "/storm_b.wav", qlntest::tones(1, 48000, 20000));
    std::ostringstream score;
    // The mark sent at 0 is due at 100 ms, so there is a marker to check whatever the storm
    // happens to draw. The restarts go through three rates, while the events come every 20 ms on
    // average.
    score << "buffer snd " << dir << "/storm_a.wav\n"
          << "buffer other " << dir << "/storm_b.wav\n"
          << "object g qlntest.gain~ snd 2\n"
          << "output g " << out << "\n"
          << "at 0 g mark 100\n"
          << "storm g " << seed << " every 20 rates 44100 48000 96000\n"
          << "until 3000\n";
    std::vector<std::string> errors;
    qlnhost::Score s = qlntest::parse(score.str(), errors);
    EXPECT_TRUE(errors.empty());
    qlnhost::HostOptions o;
    o.threaded = threaded;
    // Called while the host still owns its objects, so g can be looked up and the lock count taken
    // before anything is freed. The caller's pointer is written without a null check and must
    // point to a variable.
    o.at_end = [gain](qlnhost::Host &h) {
        *gain = h.object("g");
        EXPECT_EQ(qlnmax::buffer_locks_held(), 0);
    };
    // The host is destroyed on return; the report is a value and outlives it, and the object's
    // address serves from then on as an identity only.
    qlnhost::Host host(std::move(s), o);
    return host.run();
}

// Turns a report into lines that can be compared with ==, posts first and then outlet messages,
// with their logical times. Object addresses are left out because they may differ between runs.
std::vector<std::string> texts(const qlnhost::RunReport &r)
{
    std::vector<std::string> out;
    // The load message would appear in the first of two runs and not in the second, and make equal
    // runs look different.
    for (const auto &p : r.posts)
        if (p.text != "qlntest.gain~ loaded") // once per process
            out.push_back(std::to_string(p.time) + " " + p.text);
    for (const auto &o : r.outlets)
        out.push_back(std::to_string(o.time) + " " + qlnmax::atoms_text(o.selector, o.atoms));
    return out;
}

TEST(StormRun, ASingleThreadedStormRepeatsExactlyAndLeavesNothingLocked)
{
    const std::string dir = qlntest::temp_dir();
    void *g1 = nullptr, *g2 = nullptr;
    // The outputs have different names, as both files are needed at the end.
    qlnhost::RunReport r1 = stormed_gain_run(dir + "/storm1.wav", 11, false, &g1);
    qlnhost::RunReport r2 = stormed_gain_run(dir + "/storm2.wav", 11, false, &g2);
    // Listed one by one before the check of ok, so that a failed run shows its reasons.
    for (const auto &f : r1.faults)
        ADD_FAILURE() << f;
    EXPECT_TRUE(r1.ok);
    EXPECT_EQ(r1.frames, r2.frames);
    // the samples, not the bytes: the file's header holds the time it was written
    qlntest::Sound s1 = qlntest::read_sound(dir + "/storm1.wav"), s2 = qlntest::read_sound(dir + "/storm2.wav");
    EXPECT_EQ(s1.channels, s2.channels);
    EXPECT_EQ(s1.samplerate, s2.samplerate);
    // Two empty files would compare equal, so there must be samples for the next check to mean
    // anything.
    EXPECT_FALSE(s1.samples.empty());
    EXPECT_TRUE(s1.samples == s2.samples);
    EXPECT_EQ(texts(r1), texts(r2));
    EXPECT_EQ(r1.nonfinite, 0);
    // the stand-in's records show the storm went through: DSP restarts and source changes
    EXPECT_FALSE(qlntest::posts_with(r1, "gain ").empty());
    // Needs the address from the same run as the report. More than zero is asked for, since a run
    // without markers would pass the other checks of the helper.
    EXPECT_GT(qlntest::expect_markers_sent_once_in_order(r1, g1, {"mark", "end"}), 0u);
    // On failure the name of the first event recorded inside a perform routine is shown, which
    // tells where to start looking.
    EXPECT_EQ(r1.probe.allocations(), 0) << qlnmax::probe_event_name(r1.probe.first_event);
    EXPECT_EQ(r1.probe.lock_waits(), 0) << qlnmax::probe_event_name(r1.probe.first_event);
    // The checks above do not end the test when they fail, so the two outputs are removed in that
    // case too.
    std::remove((dir + "/storm1.wav").c_str());
    std::remove((dir + "/storm2.wav").c_str());
}

} // namespace
