// A signal test class registered once per process: the stand-in keeps classes for the whole
// run, so each fixture makes its own the first time and reuses it after every reset.
#pragma once

#include "max/max_api.h"
#include "max/msp_api.h"

namespace qlntest {

inline t_class *signal_class(t_class *&cls, const char *name, method new_fn, method free_fn, long size,
                             method dsp64)
{
    if (!cls) {
        cls = class_new(name, new_fn, free_fn, size, nullptr, A_GIMME, 0);
        class_dspinit(cls);
        class_addmethod(cls, dsp64, "dsp64", A_CANT, 0);
        class_register(CLASS_BOX, cls);
    }
    return cls;
}

} // namespace qlntest
