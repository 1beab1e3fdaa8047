// The console: posts and outlet messages, recorded with their logical time, object and origin,
// and handed to the host's listener; also the calling thread's context.
#include "environment.h"

#include <cstdarg>
#include <cstdio>
#include <sstream>

namespace qlnmax {
namespace {

// Turns what objects print and send into records. A Context sets role, logical time and origin for
// the calling thread, and record_post and record_outlet stamp each record with the time and origin
// found there. The posting calls format their text and end in record_post; the outlet calls pick a
// selector and end in record_outlet. Both add to one shared history under the console's mutex,
// which is also held while the post and outlet listeners run.
thread_local Role tl_role = Role::Main;
thread_local double tl_time = 0;
thread_local std::string tl_origin;

struct Console {
    std::mutex mutex;
    Listener listener;
    std::vector<PostRecord> posts;
    std::vector<OutletRecord> outlets;
};

Console &console()
{
    static Console *c = new Console;
    return *c;
}

// Measures first, then prints. The first pass uses up its argument list, so it works on a copy.
// For "ab%d" with 7, n is 3, the buffer gets 4 bytes for the closing zero, and the resize cuts it
// back to 3.
std::string vformat(const char *fmt, va_list ap)
{
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    // A format that can't be printed is returned as it stands, so the message isn't lost.
    if (n < 0)
        return fmt;
    std::string s(size_t(n) + 1, '\0');
    std::vsnprintf(&s[0], s.size(), fmt, ap);
    s.resize(size_t(n));
    return s;
}

} // namespace

// Saves the thread's values before setting new ones, and the destructor puts them back. Contexts
// may nest, but must end in reverse order and on the thread that made them.
Context::Context(Role role, double time_ms, std::string origin)
    : saved_role_(tl_role), saved_time_(tl_time), saved_origin_(std::move(tl_origin))
{
    tl_role = role;
    tl_time = time_ms;
    tl_origin = std::move(origin);
}

Context::~Context()
{
    tl_role = saved_role_;
    tl_time = saved_time_;
    tl_origin = std::move(saved_origin_);
}

Role current_role() { return tl_role; }
double current_time() { return tl_time; }
const std::string &current_origin() { return tl_origin; }

void set_listener(Listener listener)
{
    Console &c = console();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.listener = std::move(listener);
}

void notify_activity()
{
    Console &c = console();
    std::function<void()> f;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        // Copied under the lock and called outside it, so this callback may use the console
        // itself.
        f = c.listener.activity;
    }
    if (f)
        f();
}

void record_post(Level level, const t_object *x, std::string text)
{
    StandinScope serving;
    PostRecord r;
    r.time = tl_time;
    r.level = level;
    r.object = x;
    // Copied now, because the record may outlive the object; r.object should then serve as an
    // identity and not be followed.
    r.object_name = x ? object_name(x) : std::string();
    r.origin = tl_origin;
    r.text = std::move(text);
    Console &c = console();
    std::lock_guard<std::mutex> lock(c.mutex);
    // Runs with the mutex held, which keeps records in the same order for listener and history.
    // The listener must therefore not post, send to an outlet or read the history on this thread.
    if (c.listener.post)
        c.listener.post(r);
    else
        std::fprintf(stderr, "%s%s%s\n", r.object_name.c_str(), r.object_name.empty() ? "" : ": ",
                     r.text.c_str());
    c.posts.push_back(std::move(r));
}

void record_outlet(const outlet *o, t_symbol *s, long ac, const t_atom *av)
{
    StandinScope serving;
    OutletRecord r;
    r.time = tl_time;
    r.object = o->owner;
    r.object_name = object_name(o->owner);
    // Numbers outlets from the last one made. With three outlets, the first made has ordinal 0 and
    // gets 3 - 1 - 0 = 2, and the last made gets 0. The number is right only once the object has
    // made all its outlets.
    r.outlet = int(data(o->owner).outlets.size()) - 1 - o->ordinal;
    r.origin = tl_origin;
    r.selector = s;
    if (ac > 0 && av)
        r.atoms.assign(av, av + ac);
    Console &c = console();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.listener.outlet)
        c.listener.outlet(r);
    c.outlets.push_back(std::move(r));
}

std::vector<PostRecord> posts()
{
    Console &c = console();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.posts;
}

std::vector<OutletRecord> outlet_messages()
{
    Console &c = console();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.outlets;
}

// Drops the history but keeps the listener.
void reset_console()
{
    Console &c = console();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.posts.clear();
    c.outlets.clear();
}

std::string atoms_text(t_symbol *selector, const std::vector<t_atom> &atoms)
{
    std::ostringstream out;
    // Ten significant digits in the default notation, so a float 1.0 prints as "1", just like the
    // integer.
    out.precision(10);
    if (selector)
        out << selector->s_name;
    for (const t_atom &a : atoms) {
        // Puts a space before an atom unless nothing is written yet: "list" with 1 and 2.5 gives
        // "list 1 2.5", and without a selector "1 2.5".
        if (out.tellp() > 0)
            out << ' ';
        if (a.a_type == A_LONG)
            out << a.a_w.w_long;
        else if (a.a_type == A_FLOAT)
            out << a.a_w.w_float;
        else if (a.a_type == A_SYM)
            out << (a.a_w.w_sym ? a.a_w.w_sym->s_name : "");
        else
            out << "?";
    }
    return out.str();
}

int outlet_count(const void *x) { return x ? int(data(x).outlets.size()) : 0; }

int signal_outlet_count(const void *x)
{
    int n = 0;
    // signal is a bool, so adding it up counts the outlets made with type "signal".
    if (x)
        for (const outlet *o : data(x).outlets)
            n += o->signal;
    return n;
}

} // namespace qlnmax

using namespace qlnmax;

extern "C" {

// the four posting calls differ only in level and object
#define QLNMAX_RECORD(level, x, fmt)                      \
    do {                                                  \
        StandinScope serving;                             \
        va_list ap;                                       \
        va_start(ap, fmt);                                \
        record_post(level, x, vformat(fmt, ap));          \
        va_end(ap);                                       \
    } while (0)

// va_start works only in the function that has the ellipsis, so the shared body is a macro.
void post(const char *fmt, ...) { QLNMAX_RECORD(Level::Post, nullptr, fmt); }
void object_post(t_object *x, const char *fmt, ...) { QLNMAX_RECORD(Level::Post, x, fmt); }
void object_warn(t_object *x, const char *fmt, ...) { QLNMAX_RECORD(Level::Warning, x, fmt); }
void object_error(t_object *x, const char *fmt, ...) { QLNMAX_RECORD(Level::Error, x, fmt); }
void object_bug(t_object *x, const char *fmt, ...) { QLNMAX_RECORD(Level::Bug, x, fmt); }

#undef QLNMAX_RECORD

// Leaves no record and doesn't reach the listener.
void cpost(const char *fmt, ...)
{
    // the system console, not the Max window: the process's error stream
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
}

void *outlet_new(void *x, const char *type)
{
    if (!x)
        return nullptr;
    probe_note(ProbeEvent::StandinAlloc);
    StandinScope serving;
    ObjectData &d = data(x);
    // The ordinal is the count before the push, that is, the order of creation from 0, which
    // record_outlet relies on. The object owns the outlet and object_free deletes it.
    auto *o = new outlet{static_cast<t_object *>(x), int(d.outlets.size()),
                         type && std::string(type) == "signal"};
    d.outlets.push_back(o);
    return o;
}

void *outlet_anything(void *o, t_symbol *s, short ac, t_atom *av)
{
    if (o && s)
        record_outlet(static_cast<outlet *>(o), s, ac, av);
    return nullptr;
}

void *outlet_list(void *o, t_symbol *, short ac, t_atom *av)
{
    if (o)
        record_outlet(static_cast<outlet *>(o), gensym("list"), ac, av);
    return nullptr;
}

void *outlet_bang(void *o)
{
    if (o)
        record_outlet(static_cast<outlet *>(o), gensym("bang"), 0, nullptr);
    return nullptr;
}

// Picks the message by the first atom: none gives a bang, a symbol becomes the selector of the
// rest, and a number sends a list. So "freq 440" goes out as freq with one atom, and a lone 5 as a
// list of one.
void *outlet_atoms(void *o, short ac, t_atom *av)
{
    if (!o)
        return nullptr;
    if (ac <= 0 || !av)
        return outlet_bang(o);
    if (av[0].a_type == A_SYM)
        return outlet_anything(o, av[0].a_w.w_sym, short(ac - 1), av + 1);
    return outlet_list(o, nullptr, ac, av);
}

// A thread that never entered a Context has the Main role, so this gives 0 there.
long isr(void) { return current_role() != Role::Main; }

} // extern "C"
