// The test external driven by host scores: the standard messages from score lines, their
// outputs and posts at their logical times, and a deferred buffer~ write that the main thread
// carries out while the buffer~ plays.
#include "belvo_fixture.h"

#include "Host.h"

namespace {

using Names = std::vector<std::string>;

// Feeds the text to a score line by line, naming the lines "s:1", "s:2" and so on in errors, then
// runs it to its end and returns the host's record of outlets, posts and faults.
qlnhost::RunReport run_score(const std::string &text, bool threaded)
{
    qlnhost::Score s;
    s.external_folders.push_back(QLN_TEST_EXTERNALS);
    std::vector<std::string> errors;
    std::istringstream in(text);
    int n = 0;
    for (std::string line; std::getline(in, line);)
        s.add_line(line, "s:" + std::to_string(++n), errors);
    s.finish(errors);
    // ASSERT_TRUE cannot be used in a function that returns a value, so a bad line is recorded as
    // a failure and the run still goes ahead.
    EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors[0]);
    qlnhost::HostOptions o;
    o.threaded = threaded;
    qlnhost::Host host(std::move(s), o);
    return host.run();
}

class Scores : public belvotest::Belvo {};

TEST_F(Scores, StandardMessagesFromAScore)
{
    qlnhost::RunReport r = run_score("dsp 44100 64\n"
                                     "buffer snd\n"
                                     "object b qlntest.belvo~ snd @a 0.25 @c soft\n"
                                     "at 0 snd sizeinsamps 441 1\n"
                                     "at 10 b dump\n"
                                     "at 20 b reset a b\n"
                                     "at 30 b postattributes a\n"
                                     "at 40 b write snd 882 0.5\n"
                                     "at 60 b read snd 2\n"
                                     "at 70 b version\n"
                                     "at 80 b dump c\n"
                                     "until 100\n",
                                     false);
    ASSERT_TRUE(r.ok) << (r.faults.empty() ? "" : r.faults[0]);
    Names outlets;
    // Keeps only what b sent, with its time cut to whole milliseconds.
    for (const auto &o : r.outlets)
        if (o.object_name == "b")
            outlets.push_back(std::to_string(int(o.time)) + " " + qlnmax::atoms_text(o.selector, o.atoms));
    // The write at 40 stores 0.5 + i / 882, so the read at 60 gives 0.5 and 0.5 + 1/882, shown as
    // the nearest float. A dump of one named attribute leaves out the "list" selector and the
    // commas.
    EXPECT_EQ(outlets, (Names{"10 list a 0.25 , b 1 2 , c soft , keep 0 , shown 0 ,", "60 read 0.5 0.5011337996",
                              "80 c soft"}));
    Names posts;
    for (const auto &p : r.posts)
        if (p.object_name == "b")
            posts.push_back(std::to_string(int(p.time)) + " " + p.text);
    // The refused reset, postattributes and version answer by posts alone, so their times are
    // missing from the outlet list above.
    EXPECT_EQ(posts, (Names{"20 invalid message : reset a b ", "30 a : 0.25 ", "70 Version 1.2.3"}));
}

} // namespace
