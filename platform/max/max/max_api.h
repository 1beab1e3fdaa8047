/* Max API of the stand-in: symbols, atoms, classes and typed methods, attributes with their
 * attribute-attributes, outlets, posting, deferred tasks (qelem) and the scheduler. */
#ifndef QLN_PLATFORM_MAX_API_H
#define QLN_PLATFORM_MAX_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define QLNMAX_EXPORT __attribute__((visibility("default")))
#define QLNMAX_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define QLNMAX_EXPORT
#define QLNMAX_PRINTF(f, a)
#endif

typedef int64_t t_atom_long;
typedef double t_atom_float;
typedef int32_t t_int32;
typedef long t_max_err;

enum {
    MAX_ERR_NONE = 0,
    MAX_ERR_GENERIC = -1,
    MAX_ERR_INVALID_PTR = -2,
    MAX_ERR_DUPLICATE = -3,
    MAX_ERR_OUT_OF_MEM = -4
};

/* Atom types, and the argument types of methods: A_GIMME (selector and atoms), no argument
 * (the list ends at once), A_CANT (called directly with C arguments, never by a message), or
 * one A_LONG, A_FLOAT or A_SYM argument (missing or mistyped atoms become 0 or the empty
 * symbol, as in Max). */
enum e_max_atomtypes {
    A_NOTHING = 0,
    A_LONG = 1,
    A_FLOAT = 2,
    A_SYM = 3,
    A_OBJ = 4,
    A_GIMME = 8,
    A_CANT = 9
};

typedef struct _symbol {
    const char *s_name;
    void *s_thing; /* unused by the stand-in; kept for code that tests it */
} t_symbol;

typedef struct object t_object;
typedef struct maxclass t_class;
typedef struct qelem t_qelem;
typedef struct outlet t_outlet;

/* Every object starts with this header; the stand-in keeps its own records behind o_data. */
struct object {
    t_class *o_class;
    void *o_data;
};

typedef union word {
    t_atom_long w_long;
    t_atom_float w_float;
    t_symbol *w_sym;
    t_object *w_obj;
} word;

typedef struct atom {
    short a_type;
    union word a_w;
} t_atom;

typedef void *(*method)(void *, ...);

/* symbols */
QLNMAX_EXPORT t_symbol *gensym(const char *name);
QLNMAX_EXPORT t_symbol *gensym_tr(const char *name); /* no translations here: as gensym */

/* atoms */
QLNMAX_EXPORT t_max_err atom_setlong(t_atom *a, t_atom_long v);
QLNMAX_EXPORT t_max_err atom_setfloat(t_atom *a, double v);
QLNMAX_EXPORT t_max_err atom_setsym(t_atom *a, t_symbol *s);
QLNMAX_EXPORT t_max_err atom_setobj(t_atom *a, void *o);
QLNMAX_EXPORT void *atom_getobj(const t_atom *a); /* null unless an object atom */
QLNMAX_EXPORT t_atom_long atom_getlong(const t_atom *a);  /* floats truncated, others 0 */
QLNMAX_EXPORT t_atom_float atom_getfloat(const t_atom *a);
QLNMAX_EXPORT t_symbol *atom_getsym(const t_atom *a);     /* the empty symbol for numbers */
/* Gives *av room for minsize atoms: keeps a caller's array that is large enough, else allocates
 * one (freed with sysmem_freeptr) and sets *alloc. */
QLNMAX_EXPORT t_max_err atom_alloc_array(long minsize, long *ac, t_atom **av, char *alloc);
/* Atoms from text as a message box reads it: numbers, symbols, "quoted text" as one symbol.
 * *av is allocated (sysmem_freeptr) unless it points to *ac atoms that are enough. */
QLNMAX_EXPORT t_max_err atom_setparse(long *ac, t_atom **av, const char *parsestr);
QLNMAX_EXPORT void *sysmem_newptr(long size);
QLNMAX_EXPORT void *sysmem_newptrclear(long size);
QLNMAX_EXPORT void sysmem_freeptr(void *p);

/* classes and objects */
#define CLASS_BOX gensym("box")
#define CLASS_FLAG_NEWDICTIONARY 4 /* the object is made with its box's dictionary */
#define CLASS_NOBOX gensym("nobox")
#define calcoffset(type, field) ((long)offsetof(type, field))
/* the kinds of an "assist" request */
#define ASSIST_INLET 1
#define ASSIST_OUTLET 2

/* name, new method (A_GIMME: (symbol, argc, argv)), free method, object size, menu function
 * (unused), then the new method's argument types ending with 0. */
QLNMAX_EXPORT t_class *class_new(const char *name, method mnew, method mfree, long size,
                                 method mmenu, long type, ...);
/* method, name, then argument types ending with 0: A_GIMME, A_CANT, or none. */
QLNMAX_EXPORT t_max_err class_addmethod(t_class *c, method m, const char *name, ...);
QLNMAX_EXPORT t_max_err class_register(t_symbol *name_space, t_class *c);
QLNMAX_EXPORT t_class *class_findbyname(t_symbol *name_space, t_symbol *classname);
/* The method of that name; the class's "anything" method when there is none; else null. */
QLNMAX_EXPORT method class_method(t_class *c, t_symbol *name);
QLNMAX_EXPORT t_symbol *class_nameget(t_class *c);
QLNMAX_EXPORT long class_getflags(t_class *c);
QLNMAX_EXPORT void class_setflags(t_class *c, long flags);
QLNMAX_EXPORT t_class *object_class(void *x);

/* The message table in registration order; slot 0 is the class's own (the new method, no
 * name), so the messages start at slot 1. A name registered again keeps its slot. */
typedef struct messlist {
    t_symbol *m_sym; /* null for slot 0 */
    method m_fun;
    char m_type[2];  /* the argument type, then 0 */
} t_messlist;
QLNMAX_EXPORT t_messlist *class_getmesslist(t_class *c, long *count);
QLNMAX_EXPORT t_symbol *object_classname(void *x);

QLNMAX_EXPORT void *object_alloc(t_class *c); /* zero-filled */
QLNMAX_EXPORT t_max_err object_free(void *x);
/* Creates an object of a registered class from atoms; in the "box" name space a class not yet
 * known is first loaded from the externals folders. Null when there is none or creation fails. */
QLNMAX_EXPORT void *object_new_typed(t_symbol *name_space, t_symbol *classname, long ac,
                                     t_atom *av);
/* Sends a message (or an attribute value) as a patch cord would; MAX_ERR_GENERIC when the
 * object has neither a method nor an attribute of that name. */
/* Calls the method s of x (any kind, A_CANT included) with up to eight pointer-sized
 * arguments; null when x has no such method. */
QLNMAX_EXPORT void *object_method(void *x, t_symbol *s, ...);
QLNMAX_EXPORT t_max_err object_method_typed(void *x, t_symbol *s, long ac, t_atom *av,
                                            t_atom *rv);
/* object_method_typed with the atoms of the text (atom_setparse). */
QLNMAX_EXPORT t_max_err object_method_parse(void *x, t_symbol *s, const char *parsestr, t_atom *rv);

/* Notifications: x, attached to an object, has its "notify" method called as
 * notify(x, name space, message, sender, data) whenever the object notifies, and with "free"
 * when the object is freed. Freeing x detaches it everywhere. */
QLNMAX_EXPORT t_max_err object_attach_byptr_register(void *x, void *object_to_attach,
                                                     t_symbol *name_space);
QLNMAX_EXPORT t_max_err object_detach_byptr(void *x, void *object_to_detach);
QLNMAX_EXPORT t_max_err object_notify(void *x, t_symbol *s, void *data);

/* attributes */
#define ATTR_FLAGS_NONE 0
#define ATTR_GET_OPAQUE 1
#define ATTR_SET_OPAQUE 2
#define ATTR_GET_OPAQUE_USER 256
#define ATTR_SET_OPAQUE_USER 512

/* What every attribute object starts with. Attribute-attributes ("label", "default", ...) are
 * attribute objects too, held by their attribute: object_attr_get, object_attr_getvalueof and
 * object_attr_getnames work on an attribute object as on any object. */
typedef struct _attr {
    t_object ob;
    t_symbol *name;
    t_symbol *type;
    long flags;
    method get;
    method set;
} t_attr;

typedef t_max_err (*t_attr_getter)(void *x, void *attr, long *ac, t_atom **av);
typedef t_max_err (*t_attr_setter)(void *x, void *attr, long ac, t_atom *av);

/* An attribute stored at offset in the object. Types: "long" and "atom_long" (both
 * t_atom_long wide, as in Max on 64-bit systems), "float32", "float64", "symbol". Null
 * accessors are the default ones, which read or write one value of the field. */
QLNMAX_EXPORT t_object *attr_offset_new(const char *name, t_symbol *type, long flags,
                                        method mget, method mset, long offset);
QLNMAX_EXPORT t_max_err class_addattr(t_class *c, t_object *attr);
QLNMAX_EXPORT t_max_err class_attr_accessors(t_class *c, const char *attrname, method mget,
                                             method mset);
#define CLASS_ATTR_ACCESSORS(c, attrname, getter, setter) \
    class_attr_accessors((c), (attrname), (method)(getter), (method)(setter))
/* Attribute-attributes: format letters "s" symbol, "l" long, "d"/"f" double; parse splits the
 * text at blanks, numbers become numbers unless the type is "symbol". */
QLNMAX_EXPORT t_max_err class_attr_addattr_format(t_class *c, const char *attrname,
                                                  const char *attrattrname, t_symbol *type,
                                                  long flags, const char *fmt, ...);
QLNMAX_EXPORT t_max_err class_attr_addattr_parse(t_class *c, const char *attrname,
                                                 const char *attrattrname, t_symbol *type,
                                                 long flags, const char *text);
QLNMAX_EXPORT t_max_err object_attr_addattr_parse(void *x, const char *attrname,
                                                  const char *attrattrname, t_symbol *type,
                                                  long flags, const char *text);
/* Number of atoms before the first attribute argument (a symbol starting with '@'). */
QLNMAX_EXPORT long attr_args_offset(short ac, t_atom *av);
/* Applies every "@name values..." group of the arguments through the attribute's setter. */
QLNMAX_EXPORT void attr_args_process(void *x, short ac, t_atom *av);
QLNMAX_EXPORT t_max_err object_attr_setvalueof(void *x, t_symbol *name, long ac, t_atom *av);
/* Through the getter; *av is allocated (sysmem_freeptr) unless the caller's array fits. */
QLNMAX_EXPORT t_max_err object_attr_getvalueof(void *x, t_symbol *name, long *ac, t_atom **av);
/* The attribute object of that name (a class's attribute, or the object's own copy once an
 * attribute-attribute was set on the object), null when there is none. */
QLNMAX_EXPORT t_object *object_attr_get(void *x, t_symbol *name);
QLNMAX_EXPORT t_object *class_attr_get(t_class *c, t_symbol *name);
/* The names of the attributes (of an attribute object: its attribute-attributes) in order of
 * registration, in an array freed with sysmem_freeptr. */
QLNMAX_EXPORT t_max_err object_attr_getnames(void *x, long *count, t_symbol ***names);
/* Adds an attribute holding its own value to an object (or an attribute-attribute to an
 * attribute object), set from the values by the format ("l", "f"/"d", "s", "o" an object). */
QLNMAX_EXPORT t_max_err object_addattr_format(void *x, const char *attrname, t_symbol *type,
                                              long flags, const char *fmt, ...);
QLNMAX_EXPORT t_max_err object_attr_setlong(void *x, t_symbol *name, t_atom_long v);
QLNMAX_EXPORT t_max_err object_attr_setfloat(void *x, t_symbol *name, t_atom_float v);
QLNMAX_EXPORT t_max_err object_attr_setsym(void *x, t_symbol *name, t_symbol *v);
/* "object" attributes hold a pointer: set with an object atom (or 0), read as one. */
QLNMAX_EXPORT t_max_err object_attr_setobj(void *x, t_symbol *name, t_object *v);
QLNMAX_EXPORT t_object *object_attr_getobj(void *x, t_symbol *name);
QLNMAX_EXPORT t_max_err object_attr_setdouble_array(void *x, t_symbol *name, long count,
                                                    double *vals);
QLNMAX_EXPORT t_max_err object_attr_setfloat_array(void *x, t_symbol *name, long count,
                                                   float *vals);
/* Sorts symbols alphabetically by name, in place. */
QLNMAX_EXPORT t_max_err symbolarray_sort(long ac, t_symbol **av);

/* atom arrays from C arrays and back: count values, at most ac atoms */
QLNMAX_EXPORT t_max_err atom_setlong_array(long ac, t_atom *av, long count, t_atom_long *vals);
QLNMAX_EXPORT t_max_err atom_setfloat_array(long ac, t_atom *av, long count, float *vals);
QLNMAX_EXPORT t_max_err atom_setdouble_array(long ac, t_atom *av, long count, double *vals);
QLNMAX_EXPORT t_max_err atom_getfloat_array(long ac, t_atom *av, long count, float *vals);
QLNMAX_EXPORT t_max_err atom_getdouble_array(long ac, t_atom *av, long count, double *vals);

/* outlets: created right to left, so the first made is the rightmost */
QLNMAX_EXPORT void *outlet_new(void *x, const char *type); /* null type: message outlet */
QLNMAX_EXPORT void *outlet_anything(void *o, t_symbol *s, short ac, t_atom *av);
QLNMAX_EXPORT void *outlet_list(void *o, t_symbol *s, short ac, t_atom *av); /* as "list" */
QLNMAX_EXPORT void *outlet_bang(void *o);
/* A list when the first atom is a number, else the first symbol is the selector; bang when
 * there is no atom. */
QLNMAX_EXPORT void *outlet_atoms(void *o, short ac, t_atom *av);

/* posting to the console, recorded with level, object and logical time */
QLNMAX_EXPORT void post(const char *fmt, ...) QLNMAX_PRINTF(1, 2);
/* to the system console (the error stream), not recorded as a post */
QLNMAX_EXPORT void cpost(const char *fmt, ...) QLNMAX_PRINTF(1, 2);
QLNMAX_EXPORT void object_post(t_object *x, const char *fmt, ...) QLNMAX_PRINTF(2, 3);
QLNMAX_EXPORT void object_warn(t_object *x, const char *fmt, ...) QLNMAX_PRINTF(2, 3);
QLNMAX_EXPORT void object_error(t_object *x, const char *fmt, ...) QLNMAX_PRINTF(2, 3);
QLNMAX_EXPORT void object_bug(t_object *x, const char *fmt, ...) QLNMAX_PRINTF(2, 3);

/* deferred tasks: run once in the main thread however often they were set; settable from any
 * thread */
QLNMAX_EXPORT t_qelem *qelem_new(void *obj, method fn);
QLNMAX_EXPORT void qelem_set(t_qelem *q);
QLNMAX_EXPORT void qelem_unset(t_qelem *q);
QLNMAX_EXPORT void qelem_free(t_qelem *q);

/* scheduler: fn(obj, s, ac, av) runs in the scheduler at logical time now + delay (ms) */
QLNMAX_EXPORT void *schedule_delay(void *obj, method fn, double delay, t_symbol *s, short ac,
                                   t_atom *av);
/* clocks: an object (freed with object_free, which unsets it) that calls fn(obj) in the
 * scheduler at logical time now + delay; setting it again replaces the pending call */
typedef struct object t_clock;
QLNMAX_EXPORT t_clock *clock_new(void *obj, method fn);
QLNMAX_EXPORT void clock_delay(t_clock *c, long delay);
QLNMAX_EXPORT void clock_fdelay(t_clock *c, double delay);
QLNMAX_EXPORT void clock_unset(t_clock *c);

/* Non-zero in the scheduler and the audio thread ("interrupt level"). */
QLNMAX_EXPORT long isr(void);
/* 1 in the scheduler ("timer") thread. */
QLNMAX_EXPORT long systhread_istimerthread(void);
/* fn(obj, sym, ac, av) runs later in the main thread, after what is queued already; the atoms
 * are copied. Settable from any thread; a call for an object that is freed first is dropped. */
QLNMAX_EXPORT void defer_low(void *obj, method fn, t_symbol *sym, short ac, t_atom *av);

/* obex: objects (or any pointers) that an object keeps by name ("#P": its patcher) */
QLNMAX_EXPORT t_max_err object_obex_store(void *x, t_symbol *key, t_object *val);
QLNMAX_EXPORT t_max_err object_obex_lookup(void *x, t_symbol *key, t_object **val);

/* binbufs: a list of messages; a preset object being recorded binds "_preset" (s_thing) to
 * one. */
QLNMAX_EXPORT void *binbuf_new(void);
QLNMAX_EXPORT void binbuf_insert(void *b, t_symbol *s, long ac, t_atom *av);

/* the patcher of an object (its obex "#P") */
QLNMAX_EXPORT t_symbol *jpatcher_get_title(t_object *p);
QLNMAX_EXPORT t_max_err jpatcher_set_title(t_object *p, t_symbol *title);
QLNMAX_EXPORT t_symbol *jpatcher_get_name(t_object *p);
QLNMAX_EXPORT t_symbol *jpatcher_get_filepath(t_object *p);
QLNMAX_EXPORT t_symbol *jpatcher_get_filename(t_object *p);

/* The table of common symbols; the stand-in fills the entries that its clients read. */
typedef struct _common_symbols_table {
    t_symbol *s_nothing;
    t_symbol *s_dictionary;
    t_symbol *s_dumpout;
    t_symbol *s_list;
    t_symbol *s_bang;
    t_symbol *s_float;
    t_symbol *s_long;
    t_symbol *s_symbol;
    t_symbol *s_signal;
    t_symbol *s_anything;
    t_symbol *s_notify;
} t_common_symbols_table;
QLNMAX_EXPORT t_common_symbols_table *common_symbols_gettable(void);
QLNMAX_EXPORT void common_symbols_init(void);

#ifdef __cplusplus
}
#endif

#include "max/max_dictionary.h"
#include "max/max_files.h"
#include "max/max_ui.h"

#endif
