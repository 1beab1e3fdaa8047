// Interned symbols, atoms and the memory calls that go with atom arrays.
#include "environment.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace qlnmax {
namespace {
// Interns names so that equal text gives the same symbol pointer, reads and writes typed atoms,
// and allocates arrays of them. The atom setters refuse a null atom, while the getters answer a
// null or unsuitable one with zero, null or the empty symbol. Atom arrays come from the sysmem
// calls, which tell the audio-thread probe of their use, as gensym does. The symbol table is
// shared by all threads under its own mutex.
std::atomic<bool> atom_alloc_failing{false};
}
// Stays in force until called with false. atom_alloc_array then fails only when it needs a new
// block, not when the caller's array suffices.
void fail_atom_alloc(bool fail) { atom_alloc_failing = fail; }
bool atom_alloc_fails() { return atom_alloc_failing; }
} // namespace qlnmax

namespace {

struct SymbolTable {
    std::mutex mutex;
    // node-based: a key's text does not move when the table grows, so it is the symbol's name
    std::unordered_map<std::string, std::unique_ptr<t_symbol>> symbols;
};

SymbolTable &table()
{
    static SymbolTable *t = new SymbolTable; // never freed: symbols live as long as the process
    return *t;
}

} // namespace

extern "C" {

// Null counts as the empty name. Since a name has one symbol, callers can compare pointers instead
// of text.
t_symbol *gensym(const char *name)
{
    if (!name)
        name = "";
    // Noted on every call, as the mutex is taken for known names too.
    qlnmax::probe_note(qlnmax::ProbeEvent::SymbolLock);
    qlnmax::StandinScope serving;
    SymbolTable &t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.symbols.find(name);
    if (it != t.symbols.end())
        return it->second.get();
    auto inserted = t.symbols.emplace(name, std::make_unique<t_symbol>()).first;
    // Points at the map's own key, because the caller's text may not outlive the call.
    inserted->second->s_name = inserted->first.c_str();
    inserted->second->s_thing = nullptr;
    return inserted->second.get();
}

t_symbol *gensym_tr(const char *name) { return gensym(name); }

t_max_err atom_setlong(t_atom *a, t_atom_long v)
{
    if (!a)
        return MAX_ERR_INVALID_PTR;
    a->a_type = A_LONG;
    a->a_w.w_long = v;
    return MAX_ERR_NONE;
}

t_max_err atom_setfloat(t_atom *a, double v)
{
    if (!a)
        return MAX_ERR_INVALID_PTR;
    a->a_type = A_FLOAT;
    a->a_w.w_float = v;
    return MAX_ERR_NONE;
}

t_max_err atom_setsym(t_atom *a, t_symbol *s)
{
    if (!a)
        return MAX_ERR_INVALID_PTR;
    a->a_type = A_SYM;
    // A null symbol is replaced, so a symbol atom set here has a symbol to read.
    a->a_w.w_sym = s ? s : gensym("");
    return MAX_ERR_NONE;
}

t_max_err atom_setobj(t_atom *a, void *o)
{
    if (!a)
        return MAX_ERR_INVALID_PTR;
    a->a_type = A_OBJ;
    a->a_w.w_obj = static_cast<t_object *>(o);
    return MAX_ERR_NONE;
}

void *atom_getobj(const t_atom *a) { return a && a->a_type == A_OBJ ? a->a_w.w_obj : nullptr; }

// Symbols, objects and null give 0. Floats lose their fraction, so -2.7 gives -2.
t_atom_long atom_getlong(const t_atom *a)
{
    if (!a)
        return 0;
    if (a->a_type == A_LONG)
        return a->a_w.w_long;
    if (a->a_type == A_FLOAT) {
        double v = a->a_w.w_float;
        // truncation toward zero; out-of-range values saturate instead of overflowing
        if (!(v == v))
            return 0;
        // The constant is 2 to the 63rd as a double, one more than INT64_MAX, which a double
        // cannot hold exactly; hence the test includes equality.
        if (v >= 9.2233720368547758e18)
            return INT64_MAX;
        if (v <= -9.2233720368547758e18)
            return INT64_MIN;
        return static_cast<t_atom_long>(v);
    }
    return 0;
}

t_atom_float atom_getfloat(const t_atom *a)
{
    if (!a)
        return 0;
    if (a->a_type == A_FLOAT)
        return a->a_w.w_float;
    // Integers beyond 2 to the 53rd may be rounded, as a double cannot hold them all.
    if (a->a_type == A_LONG)
        return static_cast<double>(a->a_w.w_long);
    return 0;
}

// Does not return null: other atom types and a null symbol pointer give the empty symbol.
t_symbol *atom_getsym(const t_atom *a)
{
    if (a && a->a_type == A_SYM && a->a_w.w_sym)
        return a->a_w.w_sym;
    return gensym("");
}

void *sysmem_newptr(long size)
{
    qlnmax::probe_note(qlnmax::ProbeEvent::StandinAlloc);
    qlnmax::StandinScope serving;
    // A size of zero or less still asks for one byte, so null means that memory ran out.
    return std::malloc(size > 0 ? size_t(size) : 1);
}

void *sysmem_newptrclear(long size)
{
    qlnmax::probe_note(qlnmax::ProbeEvent::StandinAlloc);
    qlnmax::StandinScope serving;
    return std::calloc(size > 0 ? size_t(size) : 1, 1);
}

void sysmem_freeptr(void *p)
{
    // Freeing null does nothing, so the probe is not told of it.
    if (p)
        qlnmax::probe_note(qlnmax::ProbeEvent::StandinAlloc);
    qlnmax::StandinScope serving;
    std::free(p);
}

// Makes sure of room for minsize atoms, and *alloc tells whether a new block was made, to be freed
// with sysmem_freeptr. With *ac at 4, a minsize of 3 keeps the array and leaves *ac at 4; a
// minsize of 6 stores a new block and sets *ac to 6. The old array is not freed and remains the
// caller's.
t_max_err atom_alloc_array(long minsize, long *ac, t_atom **av, char *alloc)
{
    if (!ac || !av || !alloc)
        return MAX_ERR_INVALID_PTR;
    *alloc = 0;
    if (minsize < 0)
        minsize = 0;
    if (*av && *ac >= minsize)
        return MAX_ERR_NONE;
    if (qlnmax::atom_alloc_fails())
        return MAX_ERR_OUT_OF_MEM;
    // With no array and a minsize of 0, one cleared atom is allocated although *ac becomes 0.
    t_atom *p = static_cast<t_atom *>(sysmem_newptrclear(long(sizeof(t_atom)) * (minsize ? minsize : 1)));
    if (!p)
        return MAX_ERR_OUT_OF_MEM;
    *av = p;
    *ac = minsize;
    *alloc = 1;
    return MAX_ERR_NONE;
}

t_common_symbols_table *common_symbols_gettable(void)
{
    // Filled once, on the first call, even if several threads arrive together; later calls return
    // the same address.
    static t_common_symbols_table table = [] {
        t_common_symbols_table t;
        t.s_nothing = gensym("");
        t.s_dictionary = gensym("dictionary");
        t.s_dumpout = gensym("dumpout");
        t.s_list = gensym("list");
        t.s_bang = gensym("bang");
        t.s_float = gensym("float");
        t.s_long = gensym("long");
        t.s_symbol = gensym("symbol");
        t.s_signal = gensym("signal");
        t.s_anything = gensym("anything");
        t.s_notify = gensym("notify");
        return t;
    }();
    return &table;
}

void common_symbols_init(void) { common_symbols_gettable(); }

} // extern "C"

extern "C" {

// the count values go into at most ac atoms
#define QLNMAX_ARRAY_TO_ATOMS(set, cast)                  \
    if (ac < 0 || count < 0 || (count > 0 && (!av || !vals))) \
        return MAX_ERR_INVALID_PTR;                       \
    for (long i = 0; i < count && i < ac; ++i)            \
        set(av + i, cast(vals[i]));                       \
    return MAX_ERR_NONE

// The shorter of ac and count decides and no error is returned: ac 2 with count 5 writes two
// atoms, while ac 5 with count 2 leaves the last three untouched.
t_max_err atom_setlong_array(long ac, t_atom *av, long count, t_atom_long *vals)
{
    QLNMAX_ARRAY_TO_ATOMS(atom_setlong, t_atom_long);
}

t_max_err atom_setfloat_array(long ac, t_atom *av, long count, float *vals)
{
    QLNMAX_ARRAY_TO_ATOMS(atom_setfloat, double);
}

t_max_err atom_setdouble_array(long ac, t_atom *av, long count, double *vals)
{
    QLNMAX_ARRAY_TO_ATOMS(atom_setfloat, double);
}

#undef QLNMAX_ARRAY_TO_ATOMS

// Entries of vals beyond ac keep their old values, and atoms that are not numbers give 0.
t_max_err atom_getfloat_array(long ac, t_atom *av, long count, float *vals)
{
    if (ac < 0 || count < 0 || (count > 0 && (!av || !vals)))
        return MAX_ERR_INVALID_PTR;
    for (long i = 0; i < count && i < ac; ++i)
        vals[i] = float(atom_getfloat(av + i));
    return MAX_ERR_NONE;
}

t_max_err atom_getdouble_array(long ac, t_atom *av, long count, double *vals)
{
    if (ac < 0 || count < 0 || (count > 0 && (!av || !vals)))
        return MAX_ERR_INVALID_PTR;
    for (long i = 0; i < count && i < ac; ++i)
        vals[i] = atom_getfloat(av + i);
    return MAX_ERR_NONE;
}

} // extern "C"
