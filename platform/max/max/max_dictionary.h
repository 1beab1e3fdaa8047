/* Max API of the stand-in, dictionaries: ordered keys whose values are atoms, atom arrays or
 * dictionaries; atom arrays; dictionaries registered by name; the dictionary of a box. */
#ifndef QLN_PLATFORM_MAX_DICTIONARY_H
#define QLN_PLATFORM_MAX_DICTIONARY_H

#include "max/max_api.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _dictionary t_dictionary;
typedef struct _atomarray t_atomarray;

/* Atom arrays: objects (object_free) owning a copy of their atoms. */
QLNMAX_EXPORT t_atomarray *atomarray_new(long ac, t_atom *av);
QLNMAX_EXPORT t_max_err atomarray_setatoms(t_atomarray *x, long ac, t_atom *av);
/* The atoms themselves, valid until the array changes. */
QLNMAX_EXPORT t_max_err atomarray_getatoms(t_atomarray *x, long *ac, t_atom **av);
/* A copy, freed with sysmem_freeptr (null for no atom). */
QLNMAX_EXPORT t_max_err atomarray_copyatoms(t_atomarray *x, long *ac, t_atom **av);
QLNMAX_EXPORT t_atom_long atomarray_getsize(t_atomarray *x);
QLNMAX_EXPORT void atomarray_appendatom(t_atomarray *x, t_atom *a);
QLNMAX_EXPORT void atomarray_appendatoms(t_atomarray *x, long ac, t_atom *av);
QLNMAX_EXPORT void atomarray_clear(t_atomarray *x);
/* Whether the atom holds an atom array, or a dictionary. */
QLNMAX_EXPORT long atomisatomarray(t_atom *a);
QLNMAX_EXPORT long atomisdictionary(t_atom *a);

/* Dictionaries: keys in the order they were first added; appending to a key that is there
 * replaces its value in place. A dictionary owns the atom arrays and dictionaries it holds. */
QLNMAX_EXPORT t_dictionary *dictionary_new(void);
QLNMAX_EXPORT t_max_err dictionary_appendlong(t_dictionary *d, t_symbol *key, t_atom_long v);
QLNMAX_EXPORT t_max_err dictionary_appendfloat(t_dictionary *d, t_symbol *key, double v);
QLNMAX_EXPORT t_max_err dictionary_appendsym(t_dictionary *d, t_symbol *key, t_symbol *v);
QLNMAX_EXPORT t_max_err dictionary_appendatom(t_dictionary *d, t_symbol *key, t_atom *v);
/* Several atoms are kept as an atom array; one as the atom itself. */
QLNMAX_EXPORT t_max_err dictionary_appendatoms(t_dictionary *d, t_symbol *key, long ac, t_atom *av);
QLNMAX_EXPORT t_max_err dictionary_appendatomarray(t_dictionary *d, t_symbol *key, t_object *v);
QLNMAX_EXPORT t_max_err dictionary_appenddictionary(t_dictionary *d, t_symbol *key, t_object *v);
/* Readings consult the error hook ("dictionary_getlong", ...) about the key. */
QLNMAX_EXPORT t_max_err dictionary_getlong(t_dictionary *d, t_symbol *key, t_atom_long *v);
QLNMAX_EXPORT t_max_err dictionary_getfloat(t_dictionary *d, t_symbol *key, double *v);
QLNMAX_EXPORT t_max_err dictionary_getsym(t_dictionary *d, t_symbol *key, t_symbol **v);
QLNMAX_EXPORT t_max_err dictionary_getatom(t_dictionary *d, t_symbol *key, t_atom *v);
/* The atoms of an entry: an atom array's own atoms, or the one atom; valid until it changes. */
QLNMAX_EXPORT t_max_err dictionary_getatoms(t_dictionary *d, t_symbol *key, long *ac, t_atom **av);
QLNMAX_EXPORT t_max_err dictionary_getdictionary(t_dictionary *d, t_symbol *key, t_object **v);
QLNMAX_EXPORT long dictionary_hasentry(t_dictionary *d, t_symbol *key);
QLNMAX_EXPORT t_atom_long dictionary_getentrycount(t_dictionary *d);
/* The keys, in an array freed with dictionary_freekeys; both in the stored order here. */
QLNMAX_EXPORT t_max_err dictionary_getkeys(t_dictionary *d, long *numkeys, t_symbol ***keys);
QLNMAX_EXPORT t_max_err dictionary_getkeys_ordered(t_dictionary *d, long *numkeys, t_symbol ***keys);
QLNMAX_EXPORT void dictionary_freekeys(t_dictionary *d, long numkeys, t_symbol **keys);
QLNMAX_EXPORT t_max_err dictionary_deleteentry(t_dictionary *d, t_symbol *key);
QLNMAX_EXPORT t_max_err dictionary_clear(t_dictionary *d);

/* Registered dictionaries: a name finds the dictionary while it is registered. Registering
 * under a name that is taken gives a new unique name in *name. Freeing a dictionary
 * unregisters it. */
QLNMAX_EXPORT t_symbol *symbol_unique(void);
QLNMAX_EXPORT t_max_err dictobj_register(t_dictionary *d, t_symbol **name);
QLNMAX_EXPORT t_max_err dictobj_unregister(t_dictionary *d);
QLNMAX_EXPORT t_dictionary *dictobj_findregistered_retain(t_symbol *name);
QLNMAX_EXPORT t_max_err dictobj_release(t_dictionary *d);

/* The dictionary that a box passes to a class with CLASS_FLAG_NEWDICTIONARY: an object atom
 * holding a dictionary after the arguments; null when there is none. */
QLNMAX_EXPORT t_dictionary *object_dictionaryarg(long ac, t_atom *av);
/* Warns about keys that name no attribute of x. */
QLNMAX_EXPORT t_max_err attr_dictionary_check(void *x, t_dictionary *d);
/* Every "@name values..." group of the atoms into the dictionary, name without the '@'. */
QLNMAX_EXPORT t_max_err attr_args_dictionary(t_dictionary *x, short ac, t_atom *av);
/* Sets every attribute of x that a key names to the key's atoms. */
QLNMAX_EXPORT t_max_err attr_dictionary_process(void *x, t_dictionary *d);

#ifdef __cplusplus
}
#endif

#endif
