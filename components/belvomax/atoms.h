// Atoms that a Max call allocated for its caller, freed when they go out of scope.
#pragma once

#include "max/max_api.h"

namespace belvomax {

struct AtomsOut {
    long ac = 0;
    t_atom *av = nullptr;
    AtomsOut() = default;
    AtomsOut(const AtomsOut &) = delete;
    AtomsOut &operator=(const AtomsOut &) = delete;
    ~AtomsOut() { release(); }
    void release()
    {
        if (av)
            sysmem_freeptr(av);
        av = nullptr;
        ac = 0;
    }
    // object_attr_getvalueof into these atoms
    t_max_err read(void *x, t_symbol *name)
    {
        release();
        return object_attr_getvalueof(x, name, &ac, &av);
    }
};

} // namespace belvomax
