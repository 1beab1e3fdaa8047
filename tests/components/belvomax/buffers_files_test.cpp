// buffer~ and file helpers: channel reads with their bounds, deferred writes that resize and
// mark the buffer~ dirty (also when it refuses locks or resizes), and file lookup, dialogs and
// path utilities.
#include "belvo_fixture.h"

#include "belvomax/buffer_helpers.h"
#include "belvomax/file_helpers.h"

#include "max/msp_api.h"

namespace {

using Names = std::vector<std::string>;

// Every test starts from a real buffer~ with known contents. The tests change it through the
// helpers or through messages to the external, then look at it with b() and sample(), which go
// straight to the Max API, so an expectation never rests on the helper being tested.
class Buffers : public belvotest::Belvo {
protected:
    // "snd": 500 frames of 2 channels, sample i of channel c = c + i / 1000
    void SetUp() override
    {
        Belvo::SetUp();
        t_atom name;
        atom_setsym(&name, gensym("snd"));
        buffer_ = static_cast<t_object *>(object_new_typed(CLASS_BOX, gensym("buffer~"), 1, &name));
        ASSERT_NE(buffer_, nullptr);
        // The size must be set before the lock below, since the loop fills 500 * 2 = 1000 floats.
        object_method_typed(buffer_, gensym("sizeinsamps"), 2, belvotest::atoms("500 2").data(), nullptr);
        float *s = buffer_locksamples(b());
        ASSERT_NE(s, nullptr);
        // Samples are interleaved by frame: frame 499 of channel 1 is at index 499 * 2 + 1 = 999
        // and holds 1.499.
        for (int i = 0; i < 500; ++i)
            for (int c = 0; c < 2; ++c)
                s[i * 2 + c] = float(c + i / 1000.0);
        buffer_unlocksamples(b());
    }
    t_buffer_obj *b() { return reinterpret_cast<t_buffer_obj *>(buffer_); }
    // Gives -99, a value no test writes, when the lock is refused or the frame is past the end, so
    // a failed read cannot pass for a sample. It unlocks only what it has locked, which keeps the
    // lock counts of the tests exact.
    float sample(long i, long c)
    {
        float *s = buffer_locksamples(b());
        float v = s && i < buffer_getframecount(b()) ? s[i * buffer_getchannelcount(b()) + c] : -99;
        if (s)
            buffer_unlocksamples(b());
        return v;
    }
    t_object *buffer_ = nullptr;
};

TEST_F(Buffers, ReadsWithinTheFramesAndChannels)
{
    EXPECT_EQ(GetBufferChannelCount(gensym("snd")), 2);
    EXPECT_EQ(GetBufferFrameCount(gensym("snd")), 500);
    EXPECT_EQ(GetBufferFrameCount(gensym("none")), 0);
    EXPECT_EQ(GetBufferChannelCount(nullptr), 0);
    // One element more than the buffer~ has frames, so the vector has room even for the refused
    // request of 501 samples.
    std::vector<double> v(501);
    EXPECT_TRUE(ReadBufferChannel(gensym("snd"), v.data(), 500, 1));
    EXPECT_EQ(v[0], 1.0);
    // The buffer~ stores floats, so the expected value is rounded to float before it is widened;
    // the plain double 1.499 would not compare equal.
    EXPECT_EQ(v[499], double(float(1 + 499 / 1000.0)));
    // Zero samples is a valid request, not an error.
    EXPECT_TRUE(ReadBufferChannel(gensym("snd"), v.data(), 0, 0));
    t_object *x = full();
    mark();
    EXPECT_FALSE(ReadBufferChannel(gensym("snd"), v.data(), 501, 0));
    EXPECT_FALSE(ReadBufferChannel(gensym("snd"), v.data(), 10, 2));
    EXPECT_FALSE(ReadBufferChannel(gensym("none"), v.data(), 10, 0));
    EXPECT_FALSE(ReadBufferChannelFromObject(x, v.data(), 10, 0)); // not a buffer~: silently
    // Four refusals give two posts. The text counts channels from 1, so index 2 is posted as 3; an
    // unknown name and an object of another class are refused without a post.
    EXPECT_EQ(posted_texts(),
              (Names{"invalid number of samples 501 for buffer~ snd", "invalid channel index 3 in buffer~ snd"}));
    // Reads that fail must give back their lock as well as those that succeed.
    EXPECT_EQ(qlnmax::buffer_locks_held(), 0);

    // Asks for 3 samples of channel 1; the last one is frame 2, hence 1 + 2 / 1000 = 1.002.
    send(x, "read snd 3 1");
    auto s = sent();
    ASSERT_EQ(s.size(), 1u);
    ASSERT_EQ(s[0].atoms.size(), 3u);
    EXPECT_EQ(s[0].selector, gensym("read"));
    EXPECT_FLOAT_EQ(float(s[0].atoms[2].a_w.w_float), 1.002f);
}

TEST_F(Buffers, DeferredWritesCopyTheirValuesResizeAndMarkDirty)
{
    t_object *x = full();
    // The message writes a ramp of 1000 values to channel 1, value i being 0.25 + i / 1000. As the
    // external reuses its memory, the right samples can appear later only if the deferred write
    // took its own copy.
    send(x, "write snd 1000 0.25 1"); // the external overwrites its values at once
    EXPECT_EQ(GetBufferFrameCount(gensym("snd")), 500); // not yet: in the main thread, later
    EXPECT_EQ(qlnmax::buffer_dirty_marks(gensym("snd")), 0);
    // Runs the queued work; the resize, the samples and the dirty mark all take effect here.
    qlnmax::run_qelems(0);
    EXPECT_EQ(GetBufferFrameCount(gensym("snd")), 1000);
    EXPECT_EQ(GetBufferChannelCount(gensym("snd")), 2);
    EXPECT_EQ(qlnmax::buffer_dirty_marks(gensym("snd")), 1);
    EXPECT_FLOAT_EQ(sample(0, 1), 0.25f);
    EXPECT_FLOAT_EQ(sample(999, 1), float(0.25 + 0.999));
    // Growing from 500 to 1000 frames keeps channel 0 up to its old last frame, 499, and the added
    // frames, such as 700, read as zero.
    EXPECT_FLOAT_EQ(sample(499, 0), float(0.499)); // the other channel keeps what fits
    EXPECT_FLOAT_EQ(sample(700, 0), 0.0f);
    EXPECT_TRUE(posted().empty());

    send(x, "write snd 1000 0.5 5");
    qlnmax::run_qelems(0);
    EXPECT_EQ(posted_texts(), Names{"invalid channel index 6 in buffer~ snd"});
    // A refused channel must not mark the buffer~ dirty, so the count is still that of the first
    // write.
    EXPECT_EQ(qlnmax::buffer_dirty_marks(gensym("snd")), 1);
    float f[] = {3, 4};
    WriteBufferChannelFloatsDeferred(gensym("snd"), f, 2, 0);
    WriteBufferChannelFloatsDeferred(gensym("nothing"), f, 2, 0); // no such buffer~: nothing
    qlnmax::run_qelems(0);
    // A write also shrinks: two values leave two frames. Channel 1 keeps its start from the
    // earlier ramp, 0.25 + 1 / 1000 at frame 1.
    EXPECT_EQ(GetBufferFrameCount(gensym("snd")), 2);
    EXPECT_FLOAT_EQ(sample(1, 0), 4.0f);
    EXPECT_FLOAT_EQ(sample(1, 1), float(0.25 + 0.001));
}

// The second argument of refuse_buffer is used here as the number of locks still granted (0
// refuses the next one, -1 refuses none), and the third refuses the resize.
TEST_F(Buffers, RefusedLocksAndResizesNeverUnlockWhatWasNotLockedNorWritePastTheEnd)
{
    t_object *x = full();
    float *held = buffer_locksamples(b()); // a block holds the samples throughout
    ASSERT_NE(held, nullptr);
    qlnmax::refuse_buffer(gensym("snd"), 0, false);
    send(x, "write snd 500 0.5 0");
    qlnmax::run_qelems(0);
    EXPECT_EQ(posted_texts(), Names{"couldnt not acess buffer~ snd"});
    // The one lock left is the test's own. A write that unlocked after its refused lock would
    // bring the count to 0.
    EXPECT_EQ(qlnmax::buffer_locks_held(), 1);
    buffer_unlocksamples(b());

    // the resize is refused: as many values as there are frames
    qlnmax::refuse_buffer(gensym("snd"), -1, true);
    send(x, "write snd 800 0.5 0");
    qlnmax::run_qelems(0);
    EXPECT_TRUE(posted().empty());
    EXPECT_EQ(GetBufferFrameCount(gensym("snd")), 500);
    // Only the first 500 of the 800 values are written and the ramp is not rescaled: frame 499
    // holds 0.5 + 499 / 800 = 1.12375.
    EXPECT_FLOAT_EQ(sample(499, 0), float(0.5 + 499 / 800.0));
    EXPECT_EQ(qlnmax::buffer_dirty_marks(gensym("snd")), 1);

    // the lock after the resize is refused: the write is dropped
    qlnmax::refuse_buffer(gensym("snd"), 1, false);
    // The first lock and the resize to 600 go through and the second lock fails, so the new size
    // stays while the samples and the dirty count remain those of the write before.
    send(x, "write snd 600 0.75 0");
    qlnmax::run_qelems(0);
    EXPECT_EQ(posted_texts(), Names{"couldnt not acess buffer~ snd"});
    // Refusals must be lifted before sample() is called, as it takes a lock itself and would
    // return -99.
    qlnmax::refuse_buffer(gensym("snd"), -1, false);
    EXPECT_EQ(GetBufferFrameCount(gensym("snd")), 600);
    EXPECT_FLOAT_EQ(sample(0, 0), 0.5f);
    EXPECT_EQ(qlnmax::buffer_locks_held(), 0);
    EXPECT_EQ(qlnmax::buffer_dirty_marks(gensym("snd")), 1);
}

TEST_F(Buffers, SizeAndRate)
{
    // The fraction of the rate is dropped, not rounded: 48000.9 gives 48000, not 48001.
    EXPECT_TRUE(SetBufferSampleRate(gensym("snd"), 48000.9));
    EXPECT_EQ(buffer_getsamplerate(b()), 48000.0);
    EXPECT_FALSE(SetBufferSampleRate(gensym("none"), 48000));
    EXPECT_TRUE(SetBufferSizeInSamples(buffer_, 64));
    EXPECT_EQ(buffer_getframecount(b()), 64);
    // An object that is not a buffer~ and a null pointer are both refused by the return value.
    EXPECT_FALSE(SetBufferSizeInSamples(full(), 64));
    EXPECT_FALSE(SetBufferSizeInSamples(nullptr, 64));
}

// Each test works in a temporary folder of its own. The default folder is cleared afterwards, so
// that a path set by one test does not reach the next.
class Files : public belvotest::Belvo {
protected:
    std::string dir_ = belvotest::temp_dir();
    void TearDown() override
    {
        qlnmax::set_default_folder("");
        Belvo::TearDown();
    }
};

// Backslash and colon end the folder part as a slash does, but "c:name.aif" has no separator after
// its drive and so is not absolute. "plain" has no folder part and gives null rather than itself;
// "ends." has nothing after its dot and gives no extension.
TEST_F(Files, PathUtilities)
{
    struct Case {
        const char *name;
        bool absolute;
        const char *extension, *file; // null: none
    } cases[] = {
        {"/a/b.c.wav", true, "wav", "b.c.wav"}, {"C:/x.txt", true, "txt", "x.txt"}, {"c:\\x", true, nullptr, "x"},
        {"plain", false, nullptr, nullptr},      {"c:name.aif", false, "aif", "name.aif"},
        {"ends.", false, nullptr, nullptr},      {"dir/", false, nullptr, nullptr}, {"", false, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(IsAbsolutePath(c.name), c.absolute) << c.name;
        // gensym returns the same pointer for the same text, so comparing pointers compares the
        // names.
        EXPECT_EQ(GetFileExtension(c.name), c.extension ? gensym(c.extension) : nullptr) << c.name;
        EXPECT_EQ(GetFileName(c.name), c.file ? gensym(c.file) : nullptr) << c.name;
    }
}

TEST_F(Files, LookupInTheSearchPath)
{
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is looked up.
    std::ofstream(dir_ + "/found.txt") << "x";
    qlnmax::add_search_folder(dir_);
    EXPECT_EQ(FindFile("found.txt"), dir_ + "/found.txt");
    EXPECT_EQ(FindFile((dir_ + "/found.txt").c_str()), dir_ + "/found.txt");
    // An absolute path is not taken on trust: without a file behind it the result is empty.
    EXPECT_EQ(FindFile((dir_ + "/lost.txt").c_str()), "");
    EXPECT_TRUE(FileExists((dir_ + "/found.txt").c_str()));
    std::string path;
    t_object *x = full();
    EXPECT_TRUE(LocateFile(x, gensym("found.txt"), path));
    EXPECT_EQ(path, dir_ + "/found.txt");
    mark();
    EXPECT_FALSE(LocateFile(x, gensym("lost.txt"), path));
    EXPECT_EQ(posted_texts(), Names{"Couldnt locate file lost.txt"});

    char buf[512];
    EXPECT_EQ(LocateFileToBuffer("found.txt", buf, sizeof buf), buf);
    EXPECT_EQ(std::string(buf), dir_ + "/found.txt");
    EXPECT_EQ(LocateFileToBuffer("lost.txt", buf, sizeof buf), nullptr);
    char small[8];
    // The name has 21 characters and needs 22 bytes with its terminator. It is refused whole
    // rather than cut, and the buffer is left as an empty string.
    EXPECT_EQ(LocateFileToBuffer("/a/long/absolute/name", small, sizeof small), nullptr);
    EXPECT_EQ(small[0], '\0');
    // An absolute name that fits is handed back although nothing here creates such a file.
    EXPECT_EQ(LocateFileToBuffer("/a/b", small, sizeof small), small);
    qlnmax::set_default_folder(dir_);
    // The file need not exist: the name is joined to the default folder, as for a file about to be
    // written.
    EXPECT_EQ(PotentialPathToBuffer("new.txt", buf, sizeof buf), buf);
    EXPECT_EQ(std::string(buf), dir_ + "/new.txt");
    EXPECT_EQ(PotentialPathToBuffer(std::string(600, 'n').c_str(), buf, sizeof buf), nullptr);
}

// Each script_dialog call answers one dialog, and a dialog without an answer counts as cancelled.
// Cancelling gives an empty string, or null from the functions that fill a buffer.
TEST_F(Files, DialogsProposeNamesAndTypes)
{
    std::ofstream(dir_ + "/in.wav") << "x";
    qlnmax::script_dialog(dir_ + "/out.wav");
    EXPECT_EQ(SaveDialogSound(), dir_ + "/out.wav");
    EXPECT_EQ(SaveDialogXml(), ""); // cancelled
    qlnmax::script_dialog(dir_ + "/in.wav");
    EXPECT_EQ(OpenDialogSound(), dir_ + "/in.wav");
    qlnmax::script_dialog(dir_ + "/missing.wav");
    EXPECT_EQ(OpenDialogAny(), ""); // an open dialog gives files that are there
    char buf[512];
    qlnmax::script_dialog(dir_ + "/in.wav");
    EXPECT_EQ(ImportDialogToBuffer(buf, sizeof buf), buf);
    EXPECT_EQ(std::string(buf), dir_ + "/in.wav");
    qlnmax::script_dialog(dir_ + "/export.txt");
    EXPECT_EQ(ExportDialogToBuffer(buf, sizeof buf), buf);
    EXPECT_EQ(ExportDialogToBuffer(buf, sizeof buf), nullptr);
    EXPECT_EQ(SaveDialogSvg(), "");
    EXPECT_EQ(SaveDialogMat(), "");
    EXPECT_EQ(SaveDialogText(), "");

    const uint32_t wave = FOURCC('W', 'A', 'V', 'E'), aiff = FOURCC('A', 'I', 'F', 'F'), text = FOURCC('T', 'E', 'X', 'T');
    struct Seen {
        const char *kind, *prompt, *proposed;
        std::vector<uint32_t> types;
    } expected[] = {
        {"save", "", "file.wav", {wave, aiff}}, {"save", "", "file.xml", {text}},
        {"open", "", "", {wave, aiff}},         {"open", "", "", {}},
        {"open", "Import Data File", "", {}},   {"save", "Export Data File", "", {}},
        {"save", "Export Data File", "", {}},   {"save", "", "file.svg", {text}},
        {"save", "", "file.mat", {text}},       {"save", "", "file.txt", {text}},
    };
    auto d = qlnmax::dialogs();
    // Cancelled dialogs are recorded too, so the ten calls above give ten entries in call order.
    // The sizes must agree before the loop indexes both lists.
    ASSERT_EQ(d.size(), std::size(expected));
    for (size_t i = 0; i < d.size(); ++i) {
        EXPECT_EQ(d[i].kind, expected[i].kind) << i;
        EXPECT_EQ(d[i].prompt, expected[i].prompt) << i;
        EXPECT_EQ(d[i].proposed, expected[i].proposed) << i;
        EXPECT_EQ(d[i].types, expected[i].types) << i;
    }
}

} // namespace
