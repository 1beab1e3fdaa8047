// The host's side of the stand-in: what a host program does that Max itself does (loading
// externals, the thread roles and logical time, running qelems, scheduler tasks and DSP).
#pragma once

#include "max/msp_api.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qlnmax {

enum class Role { Main, Scheduler, Audio };

// Sets the calling thread's role and logical time (ms) for the scope; posts, outlet messages and
// schedule_delay read them. origin names what is being run (a score line), for posts.
class Context {
public:
    Context(Role role, double time_ms, std::string origin = {});
    ~Context();
    Context(const Context &) = delete;
    Context &operator=(const Context &) = delete;

private:
    Role saved_role_;
    double saved_time_;
    std::string saved_origin_;
};

enum class Level { Post = 0, Warning = 1, Error = 2, Bug = 3 };

struct PostRecord {
    double time = 0;           // logical time, ms
    Level level = Level::Post;
    const t_object *object = nullptr;
    std::string object_name;   // the host's name of the object, or its class name
    std::string origin;        // what was running (a score line), may be empty
    std::string text;
};

struct OutletRecord {
    double time = 0;
    const t_object *object = nullptr;
    std::string object_name;
    int outlet = 0;            // 0 is the leftmost
    std::string origin;
    t_symbol *selector = nullptr;
    std::vector<t_atom> atoms;
};

// Text of atoms as the console shows them ("latency 1280", "gain 0.5").
std::string atoms_text(t_symbol *selector, const std::vector<t_atom> &atoms);

// Called for every post and outlet message, in whatever thread made it, one at a time.
struct Listener {
    std::function<void(const PostRecord &)> post;
    std::function<void(const OutletRecord &)> outlet;
    std::function<void()> activity; // a qelem was set or a scheduler task added
};
void set_listener(Listener listener);

// Everything recorded since the last reset.
std::vector<PostRecord> posts();
std::vector<OutletRecord> outlet_messages();

// A patcher (name, file path; its file name is the path's last part, its title the name), to
// be given to objects with set_patcher; freed by reset.
t_object *patcher_new(const std::string &name, const std::string &filepath);
void set_patcher(void *x, t_object *patcher);
// The messages inserted into a binbuf, each as its selector (or null) and atoms.
std::vector<std::vector<t_atom>> binbuf_messages(void *b);

// Frees every object, empties the queues, the records, the schedule log, the probe's counts and
// the buffer~ names; loaded classes stay, as externals are loaded once per process.
void reset();

// Externals: "<class>.so" files exporting only main, looked up in these folders.
void add_external_folder(const std::string &dir);
// Loads the external of a class unless the class is known; false with a reason on failure.
bool load_class(t_symbol *classname, std::string *error);
// Folders searched for relative sound-file names (buffer~ read).
void add_search_folder(const std::string &dir);
std::string find_file(const std::string &name);
// The folder that path_getdefault names (before any call: the working directory).
void set_default_folder(const std::string &dir);
// Answers of the file dialogs, in order: a full path (the file chosen), or empty (cancelled).
// With none left, a dialog is cancelled. Cleared by reset.
void script_dialog(const std::string &answer);
struct DialogRecord {
    std::string kind;     // "save" or "open"
    std::string prompt;   // set by open_promptset or saveas_promptset, or empty
    std::string proposed; // the name a save dialog proposed
    std::vector<uint32_t> types;
    bool chosen = false;
};
std::vector<DialogRecord> dialogs(); // every dialog since the last reset

// Error injection, for the paths that only a failing Max call reaches: after `skip` such calls
// that go through, the next `times` calls of the function named call ("object_attr_getvalueof",
// "dictionary_getkeys", ...; the Max API calls that consult it say so) on object (null: any)
// about name (null: any) fail with code and do nothing else; times < 0: every such call.
// Cleared by reset.
void inject_error(const std::string &call, const void *object, t_symbol *name, t_max_err code,
                  int times = 1, int skip = 0);
void clear_injected_errors();

// While set, atom_alloc_array fails for want of memory (a caller's array that fits still serves).
void fail_atom_alloc(bool fail);
bool atom_alloc_fails();

// The named buffer~ refuses its locks after locks_before_refusal more successes (< 0: never)
// and, with refuse_resize, ignores "sizeinsamps"; both off again with (-1, false). Cleared by
// reset.
void refuse_buffer(t_symbol *name, int locks_before_refusal, bool refuse_resize);
// How often the named buffer~ was sent "dirty".
long buffer_dirty_marks(t_symbol *name);

// Multi-threaded hosts wait before freeing a locked buffer~; a single-threaded host never does.
void set_threaded(bool threaded);

// The name that posts and outlet messages show for the object.
void set_object_name(void *x, const std::string &name);
std::string object_name(const void *x);
// The name of the next object that this thread allocates (the one a box creates), so that
// what its constructor posts already shows it; empty to cancel.
void name_next_object(const std::string &name);
// The patcher ("#P") of the next object that this thread allocates; null to cancel.
void place_next_object(t_object *patcher);
int signal_outlet_count(const void *x);
// Whether the object set itself up as a signal object (z_dsp_setup): its header is t_pxobject.
bool is_signal_object(const void *x);
// An attribute-attribute ("label", "style", ...) as the object sees it, or as the class has it.
std::vector<t_atom> attr_attribute(const void *x, t_symbol *attr, t_symbol *name);
std::vector<t_atom> class_attr_attribute(t_class *c, t_symbol *attr, t_symbol *name);
int outlet_count(const void *x);

// qelems that are set and calls deferred with defer_low, run in the main thread; returns
// whether any ran.
bool run_qelems(double now_ms);
bool qelems_pending();
// Scheduler tasks due at or before now, in time order, each at its own logical time.
bool run_due_tasks(double now_ms);
double next_task_time(); // infinity when none

// What the audio-thread probe counts inside perform routines. The stand-in's allocation calls
// and gensym are counted in every build; malloc, calloc, realloc, free, mutex locks and
// condition waits only in programs linked with the libc probe (qlnmax_libc_probe, which
// sanitizer builds leave out, as their own interceptors take those names). What the stand-in
// itself does to serve a block (schedule_delay, qelem_set, posts, outlet messages) is not counted.
enum class ProbeEvent { Malloc, Free, StandinAlloc, MutexLock, SymbolLock, Count };
const char *probe_event_name(ProbeEvent e);
struct ProbeCounts {
    long long performs = 0; // perform calls seen
    std::array<long long, size_t(ProbeEvent::Count)> events{};
    const void *first_object = nullptr;           // whose perform routine did the first one
    ProbeEvent first_event = ProbeEvent::Count;   // and what it was
    bool libc_wrapped = false;                    // malloc and locks are counted too
    long long allocations() const;                // Malloc + Free + StandinAlloc
    long long lock_waits() const;                 // MutexLock + SymbolLock
};
ProbeCounts probe_counts();
void reset_probe();
// While one lives in a thread, the probe counts nothing there: for the stand-in serving a block
// as Max would, and for test doubles of other parts (a fake engine), whose own bookkeeping is
// not the block's.
class ProbeExempt {
public:
    ProbeExempt();
    ~ProbeExempt();
    ProbeExempt(const ProbeExempt &) = delete;
    ProbeExempt &operator=(const ProbeExempt &) = delete;
};

// Every schedule_delay call since the last reset, in the order of the calls: what was due when,
// and whether it ran. A task of a freed object is cancelled.
struct ScheduledCall {
    enum class State { Pending, Delivered, Cancelled };
    unsigned long long seq = 0;
    const void *object = nullptr;
    t_symbol *symbol = nullptr;
    double scheduled_at = 0; // logical time of the call, ms
    double due = 0;          // logical time it was due, ms
    bool from_audio = false; // scheduled by a perform routine
    State state = State::Pending;
    int deliveries = 0;      // times it ran: 1 once delivered
    double delivered_at = 0; // logical time it ran
    unsigned long long delivery = 0; // place among the tasks run since the reset, from 1
};
std::vector<ScheduledCall> scheduled_calls();

// Samples of every buffer~ locked and not yet given back, over all buffer~ objects, freed ones
// included.
long long buffer_locks_held();

// The messages and attributes a class understands, for drivers that work with any class.
struct ClassMessage {
    t_symbol *name;
    bool takes_atoms; // A_GIMME or one typed argument; otherwise none
};
std::vector<ClassMessage> class_messages(t_class *c); // A_CANT methods left out
struct ClassAttribute {
    t_symbol *name;
    t_symbol *type; // "long", "atom_long", "float32", "float64", "symbol"
};
std::vector<ClassAttribute> class_attributes(t_class *c);

// The user interface, recorded: windows made, messages and attributes sent to them and their
// boxes, and what boxes draw, since the last reset.
struct UiCall {
    double time = 0;              // logical time, ms
    Role role = Role::Main;       // of the calling thread
    const void *object = nullptr; // the window, the box, or the box being drawn
    // "jpatcher" (a window made; atoms: its dictionary as "@key values..."), "newobject" (a box
    // made; text: the attribute text), "message" (atoms: the selector, then the arguments),
    // "attr" (atoms: the name, then the values), "free", "redraw", "set_source_rgba" (r, g, b, a) and
    // "image_surface_draw" (source x, y, width, height, then destination; text: the image)
    std::string call;
    std::vector<t_atom> atoms;
    std::string text;
};
std::vector<UiCall> ui_calls();
// The boxes alive in a window, in the order they were made.
std::vector<t_object *> window_boxes(const t_object *window);
// An image resource that jgraphics_image_surface_create_from_resource finds (kept by reset).
void add_image_resource(const std::string &name, long width, long height);
// The main display and its work area (before any call: 1920 x 1080 with a 25-pixel menu bar).
void set_display(t_rect display, t_rect workarea);
// What the user's screen does to a box: paints it in a view of its window, or double-clicks it.
void paint_box(t_object *box);
void doubleclick_box(t_object *box, t_pt pt, long modifiers = 0);

// What a DSP chain is built from: its kind, the inlets that something feeds (through
// DspChain::inputs; all others are unconnected), and which objects it holds.
struct DspSetup {
    bool bits32 = false;                              // "dsp" methods and dsp_add, float vectors
    std::map<const void *, std::vector<int>> connected; // object -> its connected signal inlets
    std::vector<t_object *> objects;                  // empty: every signal object alive
    std::vector<const void *> excluded;               // left out (a subpatch's, run apart)
};

// DSP: built from every signal object by its "dsp64" (or "dsp") method, then run block by block.
class DspChain {
public:
    DspChain(double samplerate, long vectorsize);
    DspChain(double samplerate, long vectorsize, DspSetup setup);
    // The object's signal inlet vectors, written by the caller before run(); empty if none.
    const std::vector<double *> &inputs(const void *x) const;
    // 32-bit perform routines that did not return the position after their arguments.
    long long bad_returns() const;
    ~DspChain();
    DspChain(const DspChain &) = delete;
    DspChain &operator=(const DspChain &) = delete;
    void run(); // one vector of every perform routine, in object order
    long vectorsize() const { return vectorsize_; }
    double samplerate() const { return samplerate_; }
    // The object's signal outlet vectors (leftmost first), valid after run(); empty if none.
    const std::vector<double *> &outputs(const void *x) const;
    // Drops the object's perform routines, before the object is freed.
    void forget(const void *x);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    double samplerate_;
    long vectorsize_;
};
// The DSP rate that sys_getsr reports (before DSP starts: 44100).
void set_samplerate(double sr);

} // namespace qlnmax
