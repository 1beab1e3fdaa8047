// Stand-in MSP, the 32-bit chain: "dsp" methods get signal records and connection counts as the
// set-up gives them, dsp_add routines get their arguments and run on the fed inputs; the
// 64-bit chain's objects add routines by the "dsp_add64" message too.
#include "max/max_host.h"
#include "signal_class.h"

#include <gtest/gtest.h>

namespace {

// Runs one doubling object through both kinds of chain. Building a DspChain calls the object's dsp
// method, which records what it was given and adds a perform routine; the test then fills the
// inputs, calls run() and reads the outputs. gain_dsp passes its routine an argument array, while
// gain_dsp64 adds its own by message. wrong_return lets a test break the 32-bit return rule on
// purpose.
struct Gain {
    t_pxobject ob;
    double factor;
    long n;
    float sr;
    short counts[3];
    bool wrong_return; // the routine returns a wrong position
};

t_class *gain32_class = nullptr;
t_class *gain64_class = nullptr;

// w[0] is the routine's own slot and the arguments start at w[1]. The return value must point past
// them to the next routine: 4 arguments + 1 = w + 5. The wrong return, w + 4, points at the last
// argument instead.
t_int *gain_perform(t_int *w)
{
    auto *x = reinterpret_cast<Gain *>(w[1]);
    auto *in = reinterpret_cast<t_sample *>(w[2]);
    auto *out = reinterpret_cast<t_sample *>(w[3]);
    long n = long(w[4]);
    for (long i = 0; i < n; ++i)
        out[i] = float(in[i] * x->factor);
    return x->wrong_return ? w + 4 : w + 5;
}

// Records and counts list the inlets first, then the outlets: with two inlets, sp[0] and sp[1] are
// inputs and sp[2] is the output.
void gain_dsp(Gain *x, t_signal **sp, short *count)
{
    x->n = sp[0]->s_n;
    x->sr = sp[0]->s_sr;
    std::copy(count, count + 3, x->counts);
    EXPECT_NE(sp[0]->s_vec, sp[2]->s_vec);
    dsp_add(gain_perform, 4, x, sp[0]->s_vec, sp[2]->s_vec, sp[0]->s_n);
}

void gain_perform64(Gain *x, t_object *, double **ins, long, double **outs, long, long n, long, void *)
{
    for (long i = 0; i < n; ++i)
        outs[0][i] = ins[0][i] * x->factor;
}

void gain_dsp64(Gain *x, t_object *dsp64, short *count, double, long, long)
{
    std::copy(count, count + 3, x->counts);
    // object_method takes untyped arguments, so the zero flags and user pointer are cast to
    // pointer width.
    object_method(dsp64, gensym("dsp_add64"), x, (void *)gain_perform64, (void *)0, (void *)0);
}

void *gain_new(t_symbol *s, long, t_atom *)
{
    // Both classes share this constructor; the name the object was made by picks the class.
    auto *x = static_cast<Gain *>(object_alloc(s == gensym("test.gain32~") ? gain32_class : gain64_class));
    x->factor = 2;
    z_dsp_setup(&x->ob, 2);
    outlet_new(x, "signal");
    return x;
}

class Dsp32 : public ::testing::Test {
protected:
    void SetUp() override
    {
        qlnmax::reset();
        // The class pointers outlive a test, so the class is built only for the first one.
        if (!gain32_class) {
            gain32_class = class_new("test.gain32~", (method)gain_new, nullptr, sizeof(Gain), nullptr, A_GIMME, 0);
            class_dspinit(gain32_class);
            class_addmethod(gain32_class, (method)gain_dsp, "dsp", A_CANT, 0);
            class_register(CLASS_BOX, gain32_class);
        }
        qlntest::signal_class(gain64_class, "test.gain64~", (method)gain_new, nullptr, sizeof(Gain), (method)gain_dsp64);
    }
    void TearDown() override { qlnmax::reset(); }
    Gain *make(const char *name) { return static_cast<Gain *>(object_new_typed(CLASS_BOX, gensym(name), 0, nullptr)); }
};

TEST_F(Dsp32, RoutinesRunOnFloatCopiesOfTheFedInputs)
{
    Gain *x = make("test.gain32~");
    Gain *other = make("test.gain64~"); // a 32-bit chain leaves objects without "dsp" out
    qlnmax::DspSetup s;
    s.bits32 = true;
    // Marks the second inlet (index 1) as connected, which is why counts[1] is 1 and counts[0]
    // stays 0.
    s.connected[x] = {1};
    qlnmax::DspChain chain(48000, 8, s);
    EXPECT_EQ(x->n, 8);
    EXPECT_EQ(x->sr, 48000.0f);
    EXPECT_EQ(x->counts[0], 0);
    EXPECT_EQ(x->counts[1], 1);
    EXPECT_EQ(x->counts[2], 1); // the outlet feeds the host
    EXPECT_TRUE(chain.outputs(other).empty());
    ASSERT_EQ(chain.inputs(x).size(), 2u);
    for (int i = 0; i < 8; ++i)
        chain.inputs(x)[0][i] = 0.1 * i;
    chain.run();
    // The expected value repeats the chain's roundings: 0.1 * i is narrowed to float on the way
    // in, and the product again on the way out.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(chain.outputs(x)[0][i], double(float(float(0.1 * i) * 2.0)));
    EXPECT_EQ(chain.bad_returns(), 0);
    x->wrong_return = true;
    chain.run();
    EXPECT_EQ(chain.bad_returns(), 1);
    chain.forget(x);
    chain.run();
    // Still 1 after another run: the forgotten object's routine, which would return wrongly again,
    // no longer runs.
    EXPECT_EQ(chain.bad_returns(), 1);
}

TEST_F(Dsp32, Dsp64MethodsAddRoutinesByMessageToTheChain)
{
    Gain *x = make("test.gain64~");
    Gain *y = make("test.gain64~");
    qlnmax::DspSetup s;
    s.objects = {&x->ob.z_ob}; // y is in another chain (a subpatch's)
    qlnmax::DspChain chain(44100, 4, s);
    EXPECT_EQ(x->counts[0], 0);
    EXPECT_TRUE(chain.outputs(y).empty());
    chain.inputs(x)[0][2] = 0.25;
    chain.run();
    // 0.25 * 2 is exact in binary, so equality can be tested without a tolerance.
    EXPECT_EQ(chain.outputs(x)[0][2], 0.5);
}

TEST_F(Dsp32, DspAddOutsideADspMethodIsRefused)
{
    // No chain is being built here, so there is nothing to add the routine to, and one error is
    // posted.
    dsp_add(gain_perform, 0);
    auto p = qlnmax::posts();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].level, qlnmax::Level::Error);
}

} // namespace
