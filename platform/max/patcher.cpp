// What an object keeps beside its fields: its obex, the patcher it lives in, and the binbufs
// that preset recording writes into.
#include "environment.h"

// Stores object pointers under symbol keys for an object, describes a patcher by its name, title
// and path symbols, and collects messages in binbufs. Patchers and binbufs are told apart by their
// class pointer, which is compared before a cast, so another kind of object gets an empty result
// or an error. set_patcher links an object to its patcher through the same keyed store, under
// "#P", where object_obex_lookup can find it.
struct patcher {
    t_object ob;
    t_symbol *name, *title, *filepath, *filename;
};

// binbuf_new creates the vector and binbuf_free, given to the class as its free method, deletes
// it.
struct binbuf {
    t_object ob;
    std::vector<std::vector<t_atom>> *messages;
};

namespace qlnmax {

t_class *patcher_class()
{
    // Made on the first call and then kept, since as_patcher relies on the pointer being the same
    // each time.
    static t_class *c = internal_class("jpatcher", sizeof(patcher), nullptr);
    return c;
}

namespace {

void binbuf_free(binbuf *b) { delete b->messages; }

t_class *binbuf_class()
{
    static t_class *c = internal_class("binbuf", sizeof(binbuf), reinterpret_cast<method>(binbuf_free));
    return c;
}

patcher *as_patcher(t_object *p) { return p && p->o_class == patcher_class() ? reinterpret_cast<patcher *>(p) : nullptr; }

} // namespace

t_object *patcher_new(const std::string &name, const std::string &filepath)
{
    auto *p = static_cast<patcher *>(object_alloc(patcher_class()));
    if (!p)
        return nullptr;
    // "/a/b.maxpat" gives the file name "b.maxpat"; a path without a slash is taken whole.
    size_t slash = filepath.rfind('/');
    p->name = gensym(name.c_str());
    p->title = p->name;
    p->filepath = gensym(filepath.c_str());
    p->filename = gensym(slash == std::string::npos ? filepath.c_str() : filepath.c_str() + slash + 1);
    return &p->ob;
}

void set_patcher(void *x, t_object *p) { object_obex_store(x, gensym("#P"), p); }

// Returns a copy, so later inserts do not show in it; null or an object of another class gives an
// empty list.
std::vector<std::vector<t_atom>> binbuf_messages(void *b)
{
    auto *o = static_cast<t_object *>(b);
    if (!o || o->o_class != binbuf_class())
        return {};
    return *static_cast<binbuf *>(b)->messages;
}

} // namespace qlnmax

using namespace qlnmax;

extern "C" {

// Only the pointer is kept. Storing under a key already in use replaces the old pointer without
// freeing its object.
t_max_err object_obex_store(void *x, t_symbol *key, t_object *val)
{
    if (!x || !key || is_attribute(x))
        return MAX_ERR_INVALID_PTR;
    data(x).obex[key] = val;
    return MAX_ERR_NONE;
}

// A missing key sets *val to null and returns an error, whereas a stored null is found with
// MAX_ERR_NONE. Invalid arguments leave *val untouched.
t_max_err object_obex_lookup(void *x, t_symbol *key, t_object **val)
{
    if (!x || !key || !val || is_attribute(x))
        return MAX_ERR_INVALID_PTR;
    auto &obex = data(x).obex;
    auto it = obex.find(key);
    if (it == obex.end()) {
        *val = nullptr;
        return MAX_ERR_GENERIC;
    }
    *val = static_cast<t_object *>(it->second);
    return MAX_ERR_NONE;
}

void *binbuf_new(void)
{
    auto *b = static_cast<binbuf *>(object_alloc(binbuf_class()));
    if (b)
        b->messages = new std::vector<std::vector<t_atom>>;
    return b;
}

// The selector, if there is one, becomes the first atom of the message and the arguments follow. A
// null selector without arguments still adds an empty message.
void binbuf_insert(void *p, t_symbol *s, long ac, t_atom *av)
{
    auto *o = static_cast<t_object *>(p);
    if (!o || o->o_class != binbuf_class())
        return;
    std::vector<t_atom> m;
    if (s) {
        t_atom a;
        atom_setsym(&a, s);
        m.push_back(a);
    }
    if (av && ac > 0)
        m.insert(m.end(), av, av + ac);
    static_cast<binbuf *>(p)->messages->push_back(std::move(m));
}

t_symbol *jpatcher_get_title(t_object *p) { return as_patcher(p) ? as_patcher(p)->title : gensym(""); }

t_max_err jpatcher_set_title(t_object *p, t_symbol *title)
{
    if (!as_patcher(p))
        return MAX_ERR_INVALID_PTR;
    // Null is stored as the empty symbol, so that the getter need not return null.
    as_patcher(p)->title = title ? title : gensym("");
    return MAX_ERR_NONE;
}

t_symbol *jpatcher_get_name(t_object *p) { return as_patcher(p) ? as_patcher(p)->name : gensym(""); }
t_symbol *jpatcher_get_filepath(t_object *p) { return as_patcher(p) ? as_patcher(p)->filepath : gensym(""); }
t_symbol *jpatcher_get_filename(t_object *p) { return as_patcher(p) ? as_patcher(p)->filename : gensym(""); }

long systhread_istimerthread(void) { return current_role() == Role::Scheduler; }

} // extern "C"
