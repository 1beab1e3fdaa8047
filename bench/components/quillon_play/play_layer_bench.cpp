// The Max layer's own cost per audio block: quillon.play~ over the fake engine (a pass-through
// that costs next to nothing), playing the demo sound in a loop, vectors of 64 and of 512.
#include "max/max_host.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

t_atom sym(const char *s)
{
    t_atom a;
    atom_setsym(&a, gensym(s));
    return a;
}

void message(void *x, const char *selector, long value = -1)
{
    t_atom a;
    atom_setlong(&a, value);
    object_method_typed(x, gensym(selector), value < 0 ? 0 : 1, &a, nullptr);
}

void BM_PlayerLayerPerBlock(benchmark::State &state)
{
    const long vectorsize = long(state.range(0));
    qlnmax::reset();
    qlnmax::add_external_folder(QLN_PLAY_EXTERNALS);
    {
        qlnmax::Context main(qlnmax::Role::Main, 0, "bench");
        t_atom buffer_args[2] = {sym("snd"), sym(QLN_DEMO_SOUND)};
        object_new_typed(gensym("box"), gensym("buffer~"), 2, buffer_args);
        t_atom player_args[2];
        player_args[0] = sym("snd");
        atom_setlong(&player_args[1], 2);
        void *p = object_new_typed(gensym("box"), gensym("quillon.play~"), 2, player_args);
        if (!p) {
            state.SkipWithError("no fake-engine player");
            return;
        }
        message(p, "loop", 1);
        message(p, "start");
    }
    for (const auto &post : qlnmax::posts())
        if (post.level == qlnmax::Level::Error) {
            state.SkipWithError(("the player posted: " + post.text).c_str());
            return;
        }
    qlnmax::DspChain chain(44100, vectorsize);
    long long blocks = 0;
    for (auto _ : state) {
        qlnmax::Context audio(qlnmax::Role::Audio, double(blocks) * double(vectorsize) / 44.1);
        chain.run();
        if ((++blocks & 1023) == 0) { // the markers of the passes, now and then
            qlnmax::Context sched(qlnmax::Role::Scheduler, double(blocks) * double(vectorsize) / 44.1);
            qlnmax::run_due_tasks(double(blocks) * double(vectorsize) / 44.1);
        }
    }
    state.SetItemsProcessed(blocks);
    qlnmax::reset();
}
BENCHMARK(BM_PlayerLayerPerBlock)->Arg(64)->Arg(512);

} // namespace

BENCHMARK_MAIN();
