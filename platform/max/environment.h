// The stand-in's own records behind the Max API: classes, objects, attributes, outlets, and the
// process-wide environment that holds them with the queues and the console record.
#pragma once

#include "max/max_host.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct maxclass {
    t_symbol *name = nullptr;
    t_symbol *name_space = nullptr; // null until registered
    method mnew = nullptr;
    short new_type = A_NOTHING;     // A_GIMME or A_NOTHING
    method mfree = nullptr;
    long size = 0;
    bool dsp = false;
    bool keep_memory = false;       // freed objects stay readable until reset (buffer~)
    struct Method {
        method fn;
        short type;                 // A_GIMME, A_NOTHING or A_CANT
    };
    std::map<t_symbol *, Method> methods;
    std::map<t_symbol *, t_object *> attributes;
};

struct outlet {
    t_object *owner;
    int ordinal;                    // creation order
    bool signal;
};

namespace qlnmax {

using AttrAttrs = std::map<t_symbol *, std::vector<t_atom>>;

// An attribute: itself an object (of an internal class), so object_free releases it.
struct Attribute {
    t_object header;
    t_symbol *name;
    t_symbol *type;
    long offset;
    method get;
    method set;
    AttrAttrs attrs;
};

struct ObjectData {
    std::vector<outlet *> outlets;  // creation order
    std::string name;
    std::map<t_symbol *, AttrAttrs> attr_overrides;
    long signal_inlets = 0;
    bool dsp_setup = false;
};

ObjectData &data(const void *x);
Attribute *find_attribute(const void *x, t_symbol *name);
t_class *internal_class(const char *name, long size, method mfree);

// The calling thread's context.
Role current_role();
double current_time();
const std::string &current_origin();

void record_post(Level level, const t_object *x, std::string text);
void record_outlet(const outlet *o, t_symbol *s, long ac, const t_atom *av);
void notify_activity();

// Objects alive, in creation order (for reset and the DSP chain).
std::vector<t_object *> live_objects();
void cancel_tasks_for(const void *obj);
void reset_qelems();
void reset_tasks();
void reset_buffers();

// Marks the calling thread as running x's perform routine, for the probe.
class PerformScope {
public:
    explicit PerformScope(const void *x);
    ~PerformScope();
    PerformScope(const PerformScope &) = delete;
    PerformScope &operator=(const PerformScope &) = delete;

private:
    const void *saved_;
};
// Inside, the stand-in serves a block as Max would (a task, a qelem, a post): not counted.
using StandinScope = ProbeExempt;
void probe_note(ProbeEvent e);
bool in_perform();

// Calls a method with the arguments of its kind.
using GimmeFn = void *(*)(void *, t_symbol *, long, t_atom *);
using NoArgFn = void *(*)(void *);

} // namespace qlnmax
