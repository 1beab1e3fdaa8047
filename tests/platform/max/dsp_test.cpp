// Stand-in MSP: "dsp64" methods build the chain with the DSP rate and vector size, perform
// routines get one vector per signal outlet, a disabled object is told so.
#include "max/max_host.h"
#include "signal_class.h"

#include <gtest/gtest.h>

namespace {

// ramp_dsp64 records the rate and vector size that DspChain passes and adds ramp_perform, which
// run() then calls once per vector. The tests read these fields back through the object pointer.
// The t_pxobject must stay first, since the host handles a Ramp by that header.
struct Ramp {
    t_pxobject ob;
    double step;
    double value;
    double samplerate;
    long vectorsize;
    long calls;
};

t_class *ramp_class = nullptr;

// value advances once per frame, not per outlet, and carries over between vectors. Outlet c gets
// value * (c + 1) plus the offset behind user: at value 19 the two outlets get 19.25 and 38.25. A
// disabled object writes zeros, but its ramp still advances.
void ramp_perform(Ramp *x, t_object *, double **, long numins, double **outs, long numouts, long n, long, void *user)
{
    ++x->calls;
    EXPECT_EQ(numins, 1);
    for (long i = 0; i < n; ++i, x->value += x->step)
        for (long c = 0; c < numouts; ++c)
            outs[c][i] = x->ob.z_disabled ? 0.0 : x->value * (c + 1) + *static_cast<double *>(user);
}

double offset = 0.25;

void ramp_dsp64(Ramp *x, t_object *dsp64, short *count, double sr, long vs, long)
{
    x->samplerate = sr;
    x->vectorsize = vs;
    EXPECT_EQ(count[0], 0); // the inlet: nothing is connected in the host
    EXPECT_EQ(count[1], 1);
    dsp_add64(dsp64, &x->ob.z_ob, (t_perfroutine64)ramp_perform, 0, &offset);
}

void *ramp_new(t_symbol *, long, t_atom *)
{
    auto *x = static_cast<Ramp *>(object_alloc(ramp_class));
    x->step = 1;
    z_dsp_setup(&x->ob, 1);
    outlet_new(x, "signal");
    outlet_new(x, "signal");
    return x;
}

void ramp_free(Ramp *x) { z_dsp_free(&x->ob); }

class Dsp : public ::testing::Test {
protected:
    void SetUp() override
    {
        qlnmax::reset();
        qlntest::signal_class(ramp_class, "test.ramp~", (method)ramp_new, (method)ramp_free, sizeof(Ramp), (method)ramp_dsp64);
    }
    void TearDown() override { qlnmax::reset(); }
};

TEST_F(Dsp, PerformRoutinesWriteEachSignalOutletVector)
{
    auto *x = static_cast<Ramp *>(object_new_typed(CLASS_BOX, gensym("test.ramp~"), 0, nullptr));
    qlnmax::DspChain chain(48000, 16);
    EXPECT_DOUBLE_EQ(x->samplerate, 48000);
    EXPECT_DOUBLE_EQ(sys_getsr(), 48000);
    EXPECT_EQ(x->vectorsize, 16);
    // Two runs leave the second vector in the outputs, so its first frame has value 16, not 0.
    chain.run();
    chain.run();
    ASSERT_EQ(chain.outputs(x).size(), 2u);
    for (long i = 0; i < 16; ++i) {
        EXPECT_DOUBLE_EQ(chain.outputs(x)[0][i], 16 + i + 0.25);
        EXPECT_DOUBLE_EQ(chain.outputs(x)[1][i], 2 * (16 + i) + 0.25);
    }
    x->ob.z_disabled = 1;
    chain.run();
    EXPECT_DOUBLE_EQ(chain.outputs(x)[0][0], 0.0);
    // A forgotten object is no longer performed: calls stays at 3, two enabled runs and one
    // disabled.
    chain.forget(x);
    chain.run();
    EXPECT_EQ(x->calls, 3);
    EXPECT_TRUE(chain.outputs(x).empty());
}

TEST_F(Dsp, AddingAPerformRoutineOutsideDsp64IsRefused)
{
    auto *x = static_cast<Ramp *>(object_new_typed(CLASS_BOX, gensym("test.ramp~"), 0, nullptr));
    // This zeroed object is not a chain handed to a dsp64 method, so the routine is refused with
    // one error post.
    t_object chain{};
    dsp_add64(&chain, &x->ob.z_ob, (t_perfroutine64)ramp_perform, 0, nullptr);
    auto p = qlnmax::posts();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].level, qlnmax::Level::Error);
}

TEST_F(Dsp, ObjectsWithoutSignalSetUpAreLeftOut)
{
    auto *x = static_cast<Ramp *>(object_new_typed(CLASS_BOX, gensym("test.ramp~"), 0, nullptr));
    z_dsp_free(&x->ob);
    qlnmax::DspChain chain(44100, 64);
    chain.run();
    EXPECT_EQ(x->calls, 0);
    EXPECT_EQ(x->vectorsize, 0);
}

} // namespace
