// Patcher windows, the boxes made in them, UI box classes, graphics and the display of the
// stand-in: nothing is drawn, every call is recorded for the tests to read.
#include "environment.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <set>

// Keeps a model of windows, boxes, views and images behind one mutex and appends what is done to
// them to a list of calls. A window made from a dictionary gets an entry that lists its boxes;
// newobject_sprintf adds to it, jbox_free takes away, and freeing the window frees what is left.
// Painting and double-clicks go through with_view, which finds the box's method and lends it a
// short-lived view whose graphics context leads the drawing calls back to that box. The mutex is
// not recursive, so it must be released before recording a call or freeing an object.
struct _jgraphics {
    t_object *box; // what the view draws
};

struct _jsurface {
    std::string name;
    long width, height;
};

namespace qlnmax {
namespace {

// The windows map also tells which patchers count as windows, and the boxes set which pointers may
// be used as a t_jbox. The surfaces are owned here; callers hold raw pointers, which stay valid as
// the vector grows because each surface is allocated by itself.
struct Ui {
    std::mutex mutex;
    std::vector<UiCall> calls;
    std::map<const t_object *, std::vector<t_object *>> windows; // window -> its boxes
    std::map<const t_object *, t_atom_long> noedit;
    std::set<const void *> boxes; // jboxes alive
    std::map<std::string, std::pair<long, long>> resources;
    std::vector<std::unique_ptr<_jsurface>> surfaces;
    t_rect display{0, 0, 1920, 1080};
    t_rect workarea{0, 25, 1920, 1055};
};

Ui &ui()
{
    static Ui *u = new Ui;
    return *u;
}

// Stamps the call with the current time and role and appends it. It locks the Ui mutex itself, so
// a caller that already held the mutex would deadlock. x is stored as a pointer and not followed,
// so it may be null.
void record(const void *x, const char *call, std::vector<t_atom> atoms = {}, std::string text = {})
{
    UiCall c;
    c.time = current_time();
    c.role = current_role();
    c.object = x;
    c.call = call;
    c.atoms = std::move(atoms);
    c.text = std::move(text);
    std::lock_guard<std::mutex> lock(ui().mutex);
    ui().calls.push_back(std::move(c));
}

t_atom sym_atom(t_symbol *s)
{
    t_atom a;
    atom_setsym(&a, s);
    return a;
}

std::vector<t_atom> floats(std::initializer_list<double> v)
{
    std::vector<t_atom> out;
    for (double d : v) {
        t_atom a;
        atom_setfloat(&a, d);
        out.push_back(a);
    }
    return out;
}

// Compares the pointer with the registered boxes without following it, so it can be asked about
// objects of other kinds. A box counts from jbox_new until jbox_free or reset_ui.
bool is_box(const void *x)
{
    std::lock_guard<std::mutex> lock(ui().mutex);
    return ui().boxes.count(x) > 0;
}

// --- windows: patchers made from a dictionary in the "nobox" name space

void window_message(t_object *x, t_symbol *s, long ac, t_atom *av)
{
    // The selector goes first and its arguments after it, the same layout as the fixed messages
    // below.
    std::vector<t_atom> atoms{sym_atom(s)};
    if (ac > 0 && av)
        atoms.insert(atoms.end(), av, av + ac);
    record(x, "message", std::move(atoms));
}

void window_vis(t_object *x) { record(x, "message", {sym_atom(gensym("vis"))}); }

void window_topmost(t_object *x, t_atom_long v)
{
    t_atom a;
    atom_setlong(&a, v);
    record(x, "message", {sym_atom(gensym("topmost")), a});
}

void window_close_now(t_object *x, t_symbol *, long, t_atom *) { object_free(x); }

// as the window's close button: gone at the main thread's next turn
void window_wclose(t_object *x)
{
    record(x, "message", {sym_atom(gensym("wclose"))});
    // Freeing the window is queued, not done here, so the method that sent wclose returns while
    // the window still exists.
    defer_low(x, reinterpret_cast<method>(window_close_now), nullptr, 0, nullptr);
}

t_max_err noedit_get(t_object *x, void *, long *ac, t_atom **av)
{
    char alloc = 0;
    if (atom_alloc_array(1, ac, av, &alloc))
        return MAX_ERR_OUT_OF_MEM;
    t_atom_long v;
    {
        std::lock_guard<std::mutex> lock(ui().mutex);
        // Indexing a missing key inserts a zero, so a window whose noedit was never set reads as
        // 0.
        v = ui().noedit[x];
    }
    atom_setlong(*av, v);
    *ac = 1;
    return MAX_ERR_NONE;
}

t_max_err noedit_set(t_object *x, void *, long ac, t_atom *av)
{
    t_atom a;
    // An empty or null argument list sets 0.
    atom_setlong(&a, ac > 0 && av ? atom_getlong(av) : 0);
    {
        std::lock_guard<std::mutex> lock(ui().mutex);
        ui().noedit[x] = a.a_w.w_long;
    }
    record(x, "attr", {sym_atom(gensym("noedit")), a});
    return MAX_ERR_NONE;
}

// Turns the dictionary into one flat argument list for the record, each key as "@key" followed by
// its values: a title of Mix gives "@title Mix". A key without values leaves just its name.
// Without a dictionary the window gets an empty title and no arguments.
void *window_new(t_symbol *, long ac, t_atom *av)
{
    std::vector<t_atom> args;
    t_symbol *title = gensym("");
    if (t_dictionary *d = object_dictionaryarg(ac, av)) {
        long n = 0;
        t_symbol **keys = nullptr;
        dictionary_getkeys_ordered(d, &n, &keys);
        for (long i = 0; i < n; ++i) {
            args.push_back(sym_atom(gensym(("@" + std::string(keys[i]->s_name)).c_str())));
            long m = 0;
            t_atom *v = nullptr;
            if (dictionary_getatoms(d, keys[i], &m, &v) == MAX_ERR_NONE && m > 0) {
                args.insert(args.end(), v, v + m);
                // Symbols are interned, so comparing pointers compares names. A title that is not
                // a symbol is recorded but not used as the title.
                if (keys[i] == gensym("title") && v[0].a_type == A_SYM)
                    title = v[0].a_w.w_sym;
            }
        }
        if (keys)
            dictionary_freekeys(d, n, keys);
    }
    t_object *w = patcher_new(title->s_name, "");
    if (!w)
        return nullptr;
    {
        std::lock_guard<std::mutex> lock(ui().mutex);
        // Indexing creates the empty box list, and that entry is what makes this patcher a window
        // for newobject_sprintf, jbox_free and window_free.
        ui().windows[w];
    }
    record(w, "jpatcher", std::move(args));
    return w;
}

// a window takes its boxes with it
void window_free(t_object *x)
{
    std::vector<t_object *> boxes;
    {
        std::lock_guard<std::mutex> lock(ui().mutex);
        auto it = ui().windows.find(x);
        if (it == ui().windows.end())
            return; // a patcher that is no window
        // The list is taken out and the entry erased before any box is freed. Each jbox_free locks
        // the mutex and looks for its window; finding none, it leaves the list being walked here
        // alone.
        boxes.swap(it->second);
        ui().windows.erase(it);
        ui().noedit.erase(x);
    }
    record(x, "free");
    // Boxes go in reverse order of creation, the newest first.
    for (auto b = boxes.rbegin(); b != boxes.rend(); ++b)
        object_free(*b);
}

t_class *window_class()
{
    static t_class *c = [] {
        // Works on the class that patcher_class returns instead of creating one, replacing its
        // constructor and free method and adding the window messages.
        t_class *k = patcher_class();
        k->mnew = reinterpret_cast<method>(window_new);
        k->new_type = A_GIMME;
        k->messlist[0].m_fun = k->mnew;
        k->messlist[0].m_type[0] = char(A_GIMME);
        k->mfree = reinterpret_cast<method>(window_free);
        class_addmethod(k, reinterpret_cast<method>(window_message), "window", A_GIMME, 0);
        class_addmethod(k, reinterpret_cast<method>(window_vis), "vis", 0);
        class_addmethod(k, reinterpret_cast<method>(window_topmost), "topmost", A_LONG, 0);
        class_addmethod(k, reinterpret_cast<method>(window_wclose), "wclose", 0);
        class_addattr(k, attr_offset_new("noedit", gensym("long"), 0, reinterpret_cast<method>(noedit_get),
                                         reinterpret_cast<method>(noedit_set), 0));
        class_register(CLASS_NOBOX, k);
        return k;
    }();
    return c;
}

// --- comments: boxes that show a text; their attributes are only recorded

struct comment {
    t_jbox box;
};

// Declared ahead because comment_new allocates from the class, and the class in turn is built with
// comment_new.
t_class *comment_class();

void *comment_new(t_symbol *, long ac, t_atom *av)
{
    auto *x = static_cast<comment *>(object_alloc(comment_class()));
    if (!x)
        return nullptr;
    jbox_new(&x->box, 0, ac, av);
    jbox_ready(&x->box);
    return x;
}

void comment_free(comment *x) { jbox_free(&x->box); }

t_class *comment_class()
{
    static t_class *c = [] {
        t_class *k = class_new("comment", reinterpret_cast<method>(comment_new),
                               reinterpret_cast<method>(comment_free), long(sizeof(comment)), nullptr, A_GIMME, 0);
        class_setflags(k, CLASS_FLAG_NEWDICTIONARY);
        class_register(CLASS_BOX, k);
        return k;
    }();
    return c;
}

// Exists for its side effect: the initialiser builds and registers both classes during static
// initialisation, and the comma operator then yields true.
const bool g_ui_classes_registered = (window_class(), comment_class(), true);

// --- views: what a box paints into, for one paint or one mouse event

struct patcherview {
    // Has to stay first, as the object header that object_alloc fills and that with_view passes on
    // as the view.
    t_object ob;
    _jgraphics g;
};

t_class *view_class()
{
    static t_class *c = internal_class("patcherview", sizeof(patcherview), nullptr);
    return c;
}

// Calls the box's method for the message with a view made for this one call. A box that is not
// registered, or whose class lacks the method, is passed over silently. The registration check
// comes first because the next step reads the box's class through the pointer.
template <typename Fn> void with_view(t_object *box, const char *message, Fn call)
{
    if (!is_box(box))
        return;
    const t_messlist *m = box->o_class->find_method(gensym(message));
    if (!m)
        return;
    auto *view = static_cast<patcherview *>(object_alloc(view_class()));
    if (!view)
        return;
    view->g.box = box;
    call(m->m_fun, &view->ob);
    // The view ends here, and with it the graphics context inside it, so a method must not keep
    // either one after it returns.
    object_free(view);
}

} // namespace

std::vector<UiCall> ui_calls()
{
    std::lock_guard<std::mutex> lock(ui().mutex);
    return ui().calls;
}

std::vector<t_object *> window_boxes(const t_object *window)
{
    std::lock_guard<std::mutex> lock(ui().mutex);
    auto it = ui().windows.find(window);
    return it == ui().windows.end() ? std::vector<t_object *>{} : it->second;
}

void add_image_resource(const std::string &name, long width, long height)
{
    std::lock_guard<std::mutex> lock(ui().mutex);
    ui().resources[name] = {width, height};
}

void set_display(t_rect display, t_rect workarea)
{
    std::lock_guard<std::mutex> lock(ui().mutex);
    ui().display = display;
    ui().workarea = workarea;
}

void paint_box(t_object *box)
{
    with_view(box, "paint", [&](method fn, t_object *view) {
        // The method is stored without its real type. The cast fixes the argument list a paint
        // method must have: the box, then the view.
        reinterpret_cast<void (*)(t_object *, t_object *)>(fn)(box, view);
    });
}

void doubleclick_box(t_object *box, t_pt pt, long modifiers)
{
    with_view(box, "mousedoubleclick", [&](method fn, t_object *view) {
        reinterpret_cast<void (*)(t_object *, t_object *, t_pt, long)>(fn)(box, view, pt, modifiers);
    });
}

// Takes any object and redraws it if it is a registered box; the cast to t_jbox depends on that
// check.
void attribute_painted(void *x)
{
    if (is_box(x))
        jbox_redraw(static_cast<t_jbox *>(x));
}

// Forgets calls, windows, noedit values and boxes but frees no object. Image resources, surfaces
// and the display rectangles are kept.
void reset_ui()
{
    std::lock_guard<std::mutex> lock(ui().mutex);
    ui().calls.clear();
    ui().windows.clear();
    ui().noedit.clear();
    ui().boxes.clear();
}

} // namespace qlnmax

using namespace qlnmax;

extern "C" {

t_max_err object_attr_setjrgba(void *x, t_symbol *name, t_jrgba *c)
{
    if (!x || !name || !c)
        return MAX_ERR_INVALID_PTR;
    std::vector<t_atom> values = floats({c->red, c->green, c->blue, c->alpha});
    std::vector<t_atom> atoms{sym_atom(name)};
    atoms.insert(atoms.end(), values.begin(), values.end());
    // Recorded whether or not the object has such an attribute. Without one the call still
    // succeeds; with one the result is that of setting the four values, in the order red, green,
    // blue, alpha.
    record(x, "attr", std::move(atoms));
    if (find_attribute(x, name))
        return object_attr_setvalueof(x, name, 4, values.data());
    return MAX_ERR_NONE;
}

// Formats the text, parses it into atoms and a dictionary, and makes a box of the class named by
// maxclass. Text such as "@maxclass comment" leads to comment_new. Returns null for a patcher that
// is not of the window class, or if no box could be made.
t_object *newobject_sprintf(t_object *patcher, const char *fmt, ...)
{
    if (!patcher || !fmt || patcher->o_class != window_class())
        return nullptr;
    va_list ap, again;
    va_start(ap, fmt);
    // A va_list cannot be walked twice, so the copy serves the second pass. The first one only
    // measures the text.
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string text(n > 0 ? size_t(n) : 0, '\0');
    // The measured length leaves out the terminator, hence n + 1: for "abc", n is 3 and the fourth
    // byte falls on the string's own terminator. A formatting error gives n < 0 and leaves the
    // text empty.
    if (n > 0)
        std::vsnprintf(&text[0], size_t(n) + 1, fmt, again);
    va_end(again);

    long ac = 0;
    t_atom *av = nullptr;
    atom_setparse(&ac, &av, text.c_str());
    t_dictionary *d = dictionary_new();
    attr_args_dictionary(d, short(ac), av);
    if (av)
        sysmem_freeptr(av);
    t_symbol *cls = nullptr;
    t_object *box = nullptr;
    if (dictionary_getsym(d, gensym("maxclass"), &cls) == MAX_ERR_NONE && cls) {
        t_atom a;
        atom_setobj(&a, d);
        place_next_object(patcher); // the box knows its patcher from its constructor on
        box = static_cast<t_object *>(object_new_typed(CLASS_BOX, cls, 1, &a));
        // Withdrawn even if the constructor failed, so that the next object made elsewhere is not
        // placed in this patcher.
        place_next_object(nullptr);
    }
    // The constructor has returned by now, so the dictionary it was given as argument is no longer
    // needed.
    object_free(d);
    if (box) {
        std::lock_guard<std::mutex> lock(ui().mutex);
        auto it = ui().windows.find(patcher);
        if (it != ui().windows.end())
            it->second.push_back(box);
    }
    // A failed creation is recorded too, with a null object and the full text.
    record(box, "newobject", {}, text);
    return box;
}

void jmonitor_getdisplayrect(long workarea, long, t_rect *rect)
{
    if (!rect)
        return;
    std::lock_guard<std::mutex> lock(ui().mutex);
    *rect = workarea ? ui().workarea : ui().display; // one display here
}

void jbox_initclass(t_class *, long) {} // jbox_new reads the box attributes that the stand-in keeps

// Reads the box's patcher and rectangle and registers the box. A patching_rect of 10 20 100 22
// sets x, y, width and height; with fewer than four values b_rect keeps what it had.
t_max_err jbox_new(t_jbox *b, long flags, long argc, t_atom *argv)
{
    if (!b)
        return MAX_ERR_INVALID_PTR;
    b->b_flags = flags;
    // jbox_free uses this patcher to find the window that lists the box.
    object_obex_lookup(b, gensym("#P"), &b->b_patcher);
    if (t_dictionary *d = object_dictionaryarg(argc, argv)) {
        long n = 0;
        t_atom *r = nullptr;
        if (dictionary_getatoms(d, gensym("patching_rect"), &n, &r) == MAX_ERR_NONE && n >= 4)
            b->b_rect = {atom_getfloat(r), atom_getfloat(r + 1), atom_getfloat(r + 2), atom_getfloat(r + 3)};
    }
    std::lock_guard<std::mutex> lock(ui().mutex);
    ui().boxes.insert(b);
    return MAX_ERR_NONE;
}

void jbox_ready(t_jbox *b)
{
    if (b)
        b->b_ready = 1;
}

void jbox_free(t_jbox *b)
{
    if (!b)
        return;
    std::lock_guard<std::mutex> lock(ui().mutex);
    ui().boxes.erase(b);
    auto it = ui().windows.find(b->b_patcher);
    // Takes the box out of its window's list, so that window_free does not free it a second time.
    // When the window itself is being freed, its entry is already gone and nothing happens here.
    if (it != ui().windows.end())
        it->second.erase(std::remove(it->second.begin(), it->second.end(), &b->b_ob), it->second.end());
}

// Leaves a record and does not paint; painting happens when paint_box is called.
void jbox_redraw(t_jbox *b)
{
    if (b)
        record(b, "redraw");
}

t_max_err jbox_get_rect_for_view(t_object *box, t_object *, t_rect *rect)
{
    if (!rect || !is_box(box))
        return MAX_ERR_INVALID_PTR;
    *rect = reinterpret_cast<t_jbox *>(box)->b_rect;
    return MAX_ERR_NONE;
}

t_jgraphics *patcherview_get_jgraphics(t_object *patcherview)
{
    if (!patcherview || patcherview->o_class != view_class())
        return nullptr;
    // The parameter hides the type of the same name, which is why the cast has to say struct. The
    // result points into the view and lives no longer than it does.
    return &reinterpret_cast<struct patcherview *>(patcherview)->g;
}

t_jsurface *jgraphics_image_surface_create_from_resource(const void *, const char *name)
{
    if (!name)
        return nullptr;
    std::lock_guard<std::mutex> lock(ui().mutex);
    auto it = ui().resources.find(name);
    if (it == ui().resources.end())
        return nullptr;
    // Every call makes a surface of its own, even for the same name, with the size registered at
    // that moment. A name that was not registered gives null.
    ui().surfaces.push_back(std::make_unique<_jsurface>(_jsurface{name, it->second.first, it->second.second}));
    return ui().surfaces.back().get();
}

long jgraphics_image_surface_get_width(t_jsurface *s) { return s ? s->width : 0; }
long jgraphics_image_surface_get_height(t_jsurface *s) { return s ? s->height : 0; }

void jgraphics_surface_destroy(t_jsurface *s)
{
    std::lock_guard<std::mutex> lock(ui().mutex);
    auto &v = ui().surfaces;
    // Erasing the owning pointer frees the surface. A null or unknown pointer matches no entry and
    // changes nothing.
    v.erase(std::remove_if(v.begin(), v.end(), [&](const std::unique_ptr<_jsurface> &p) { return p.get() == s; }),
            v.end());
}

void jgraphics_set_source_rgba(t_jgraphics *g, double red, double green, double blue, double alpha)
{
    if (g)
        record(g->box, "set_source_rgba", floats({red, green, blue, alpha}));
}

void jgraphics_image_surface_draw(t_jgraphics *g, t_jsurface *s, t_rect src, t_rect dst)
{
    // Records eight numbers, the source rectangle first and then the destination, with the image's
    // name as text. Without a surface nothing is recorded.
    if (g && s)
        record(g->box, "image_surface_draw",
               floats({src.x, src.y, src.width, src.height, dst.x, dst.y, dst.width, dst.height}), s->name);
}

} // extern "C"
