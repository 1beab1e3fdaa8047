// State dictionaries, their JSON text and their way back into attributes.
#include "belvomax/dictionaries.h"

#include "belvomax/MaxAttribute.h"
#include "belvomax/atoms.h"
#include "belvomax/handlers.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

using belvomax::AtomsOut;
using belvomax::error_code_text;

// Stores one attribute under its own name. Several atoms become an array entry, while a single
// atom is stored as a plain value of its type, so AtomToJson later writes it without brackets. An
// unreadable or empty attribute adds no entry. The atoms are freed by AtomsOut on each return.
void AppendAttributeToDictionary(t_object *x, t_dictionary *d, t_symbol *name)
{
    AtomsOut v;
    if (!d || !name || !ReadAttributeValue(x, name->s_name, v, "AppendAttributeToDictionary") || v.ac < 1 || !v.av)
        return;
    if (v.ac > 1) {
        dictionary_appendatoms(d, name, v.ac, v.av);
        return;
    }
    switch (v.av[0].a_type) {
    case A_LONG: dictionary_appendlong(d, name, v.av[0].a_w.w_long); break;
    // The value is narrowed to single precision before it is stored.
    case A_FLOAT: dictionary_appendfloat(d, name, float(v.av[0].a_w.w_float)); break;
    case A_SYM: dictionary_appendsym(d, name, v.av[0].a_w.w_sym); break;
    default: object_warn(x, "unknown atom type in AppendAttributeToDictionary");
    }
}

// The caller owns the result and frees it with object_free, as belvomax_exportdict does. An
// attribute that cannot be read is missing from the dictionary; null comes back only when the
// dictionary itself could not be made.
t_dictionary *GetStateDictionary(t_object *x)
{
    t_dictionary *d = dictionary_new();
    if (!d)
        return nullptr;
    std::vector<std::string> names;
    GetStateAttributeNames(x, names);
    for (const std::string &n : names)
        AppendAttributeToDictionary(x, d, gensym(n.c_str()));
    return d;
}

// Returns the text with its quotes. A null pointer is written as an empty JSON string, and bytes
// from 0x20 up, other than the quote and the backslash, pass unchanged, so UTF-8 sequences stay
// whole.
std::string JsonString(const char *text)
{
    std::string out = "\"";
    for (const char *c = text ? text : ""; *c; ++c) {
        // Plain char may be signed; without the cast, bytes above 0x7f would be negative and fall
        // into the control-character branch below.
        unsigned char u = static_cast<unsigned char>(*c);
        if (u == '"' || u == '\\') {
            out += '\\';
            out += char(u);
        } else if (u < 0x20) {
            char buf[8];
            switch (u) {
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                std::snprintf(buf, sizeof buf, "\\u%04x", u);
                out += buf;
            }
        } else {
            out += char(u);
        }
    }
    return out + "\"";
}

namespace {

// One atom's value; trailing is the blank written after a number that ends a list.
std::string json_value(const t_atom &a, bool trailing)
{
    // Large enough for the longest %f output of a float: the greatest one has 39 digits before the
    // point and six after it.
    char buf[512];
    switch (a.a_type) {
    case A_LONG:
        std::snprintf(buf, sizeof buf, trailing ? "%lld " : "%lld", static_cast<long long>(a.a_w.w_long));
        return buf;
    case A_FLOAT: {
        float f = float(a.a_w.w_float);
        // JSON has no notation for NaN or infinity, so these become null and the file stays
        // parseable.
        if (!std::isfinite(f))
            return "null";
        // Six decimals are written, so 0.25 gives 0.250000 and a value as small as 0.0000001 gives
        // 0.000000.
        std::snprintf(buf, sizeof buf, trailing ? "%f " : "%f", double(f));
        return buf;
    }
    case A_SYM: return JsonString(a.a_w.w_sym ? a.a_w.w_sym->s_name : "");
    default: return "null"; // an object or another type has no JSON form here
    }
}

} // namespace

void AtomToJson(const t_atom *a, std::string &text) { text = a ? json_value(*a, false) : "null"; }

// No atoms give null, one atom gives a bare value and more give an array. The longs 1, 2 and 3
// build "[ ", "1, ", "2, ", "3 " and "]", that is [ 1, 2, 3 ]. A symbol at the end gets no blank
// before the bracket.
void AtomsToJson(long ac, const t_atom *av, std::string &text)
{
    if (ac < 1 || !av) {
        text = "null";
        return;
    }
    if (ac == 1) {
        AtomToJson(av, text);
        return;
    }
    text = "[ ";
    for (long i = 0; i + 1 < ac; ++i)
        text += json_value(av[i], false) + ", ";
    text += json_value(av[ac - 1], true) + "]";
}

// Writes one flat object with a line per key. An entry that cannot be read is reported but does
// not stop the export; false means bad arguments, or that the file or the key list failed.
bool WriteDictionaryAsJson(t_object *x, t_dictionary *d, const char *path)
{
    if (!d || !path)
        return false;
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (!out) {
        object_error(x, "could not create %s", path);
        return false;
    }
    long n = 0;
    t_symbol **keys = nullptr;
    t_max_err e = dictionary_getkeys_ordered(d, &n, &keys);
    if (e != MAX_ERR_NONE || n < 0) {
        object_error(x, "couldnt get dict key : %s", error_code_text(e));
        if (keys)
            dictionary_freekeys(d, n, keys);
        return false;
    }
    out << "{\n";
    for (long k = 0; k < n; ++k) {
        out << "    " << JsonString(keys[k]->s_name) << " : ";
        t_atom v;
        // The key has already been written, so a value must follow in any case; null stands in
        // when the entry or its atoms cannot be read.
        std::string value = "null";
        if (dictionary_getatom(d, keys[k], &v) != MAX_ERR_NONE) {
            object_error(x, "entry %s is not atom ? ", keys[k]->s_name);
        } else if (atomisatomarray(&v)) {
            long ac = 0;
            t_atom *av = nullptr;
            // atomarray_copyatoms allocates a copy, unlike atomarray_getatoms, so av is freed
            // below once the text is built.
            if (atomarray_copyatoms(reinterpret_cast<t_atomarray *>(v.a_w.w_obj), &ac, &av) == MAX_ERR_NONE)
                AtomsToJson(ac, av, value);
            if (av)
                sysmem_freeptr(av);
        } else {
            AtomToJson(&v, value);
        }
        // The comma goes after each entry but the last, as JSON allows no trailing comma.
        out << value << (k + 1 < n ? ", " : "") << "\n";
    }
    dictionary_freekeys(d, n, keys);
    out << "}\n";
    // Buffered output may fail only when it is flushed, so the stream is tested after close.
    out.close();
    if (!out) {
        object_error(x, "could not write %s", path);
        return false;
    }
    return true;
}

namespace {

// The export's path: asked with a dialog, or the given name resolved in the default folder.
std::string export_path(t_object *x, long ac, t_atom *av)
{
    char name[MAX_PATH_CHARS];
    // Only a leading symbol counts as a file name; with no arguments, or a number first, the
    // dialog is used.
    if (ac > 0 && av && av[0].a_type == A_SYM) {
        const char *given = av[0].a_w.w_sym->s_name;
        size_t len = std::strlen(given);
        if (len == 0) {
            object_error(x, "exportdict: empty file name");
            return {};
        }
        // name holds MAX_PATH_CHARS including the terminator, so a text of that length or longer
        // is refused before any path is built.
        if (len >= MAX_PATH_CHARS) {
            object_error(x, "exportdict: file name too long");
            return {};
        }
        // An absolute path is used as given and skips the default folder.
        if (given[0] == '/')
            return given;
        if (path_topotentialname(path_getdefault(), given, name, 0) != 0) {
            object_error(x, "exportdict: no folder for %s", given);
            return {};
        }
        return name;
    }
    char file[MAX_FILENAME_CHARS] = "file.json";
    short vol = 0;
    t_fourcc type = 0, types[1] = {FOURCC('J', 'S', 'O', 'N')};
    // A cancelled dialog is no error: the empty path makes belvomax_exportdict write nothing, and
    // no message is posted.
    if (saveasdialog_extended(file, &vol, &type, types, 1) != 0)
        return {};
    if (path_topotentialname(vol, file, name, 0) != 0)
        return {};
    return name;
}

} // namespace

// The state is gathered before the path is asked for, so the file holds the values from when the
// command came, even if they change while the dialog is open. The dictionary is freed whether or
// not a file was written.
void belvomax_exportdict(t_object *x, t_symbol *, long ac, t_atom *av)
{
    t_dictionary *d = GetStateDictionary(x);
    std::string path = export_path(x, ac, av);
    if (!path.empty())
        WriteDictionaryAsJson(x, d, path.c_str());
    if (d)
        object_free(d);
}

// The way back from GetStateDictionary: each key is taken as an attribute name. Single entries
// that fail are passed over, so true means that the keys could be listed, not that every attribute
// was set.
bool ReadAttributesFromDictionary(t_object *x, t_dictionary *d)
{
    if (!d)
        return false;
    long n = 0;
    t_symbol **keys = nullptr;
    t_max_err e = dictionary_getkeys(d, &n, &keys);
    if (e != MAX_ERR_NONE || n < 0) {
        object_error(x, "couldnt get dict key : %s", error_code_text(e));
        if (keys)
            dictionary_freekeys(d, n, keys);
        return false;
    }
    for (long k = 0; k < n; ++k) {
        t_atom v;
        if (dictionary_getatom(d, keys[k], &v) != MAX_ERR_NONE) {
            object_error(x, "entry %s is not atom ? ", keys[k]->s_name);
            continue;
        }
        // An array entry sets the attribute with all its atoms, a plain one with a single atom.
        // Other objects, such as a nested dictionary, are ignored.
        if (atomisatomarray(&v)) {
            long ac = 0;
            t_atom *av = nullptr;
            if (atomarray_copyatoms(reinterpret_cast<t_atomarray *>(v.a_w.w_obj), &ac, &av) == MAX_ERR_NONE)
                object_attr_setvalueof(x, keys[k], ac, av); // a key that names no attribute is skipped
            if (av)
                sysmem_freeptr(av);
        } else if (v.a_type != A_OBJ) {
            object_attr_setvalueof(x, keys[k], 1, &v);
        }
    }
    dictionary_freekeys(d, n, keys);
    return true;
}

void belvomax_readdict(t_object *x, t_symbol *name)
{
    // Finding the dictionary also retains it, so the release below must follow on success and on
    // failure alike, or the dictionary would never be freed.
    t_dictionary *d = name ? dictobj_findregistered_retain(name) : nullptr;
    if (!d) {
        object_error(x, "unable to reference dictionary named %s", name ? name->s_name : "");
        return;
    }
    bool ok = ReadAttributesFromDictionary(x, d);
    dictobj_release(d);
    if (!ok)
        object_error(x, "error parsing dictionary named %s", name->s_name);
}

namespace {

// One entry read by get (false on failure, then error is posted with the name) and set.
template <typename Get>
bool set_from_entry(t_object *x, t_dictionary *d, t_symbol *name, const char *error, Get get)
{
    // Tested first so that a missing entry gets its own message, apart from an entry whose value
    // cannot be read as the wanted type.
    if (!d || !name || dictionary_hasentry(d, name) != 1) {
        object_error(x, "dictionary doesnt have entry for %s", name ? name->s_name : "");
        return false;
    }
    t_atom a{};
    if (!get(a)) {
        // error is used as a format string, so it must contain exactly one %s, for the name.
        object_error(x, error, name->s_name);
        return false;
    }
    // The result of the set is not looked at: true tells that the value was read and handed to the
    // attribute.
    object_attr_setvalueof(x, name, 1, &a);
    return true;
}

} // namespace

// Supplies only the typed read; set_from_entry does the checks, the messages and the set. The
// lambda fills the atom, and either call failing counts as a failed read.
bool SetAttributeLongFromDictionary(t_object *x, t_dictionary *d, t_symbol *name)
{
    return set_from_entry(x, d, name, "error getting long value from dict for entry %s", [&](t_atom &a) {
        t_atom_long v = 0;
        return dictionary_getlong(d, name, &v) == MAX_ERR_NONE && atom_setlong(&a, v) == MAX_ERR_NONE;
    });
}

bool SetAttributeSymFromDictionary(t_object *x, t_dictionary *d, t_symbol *name)
{
    return set_from_entry(x, d, name, "error getting sym value from dict for entry \"%s\"", [&](t_atom &a) {
        t_symbol *v = nullptr;
        return dictionary_getsym(d, name, &v) == MAX_ERR_NONE && atom_setsym(&a, v) == MAX_ERR_NONE;
    });
}

bool SetAttributeFloatFromDictionary(t_object *x, t_dictionary *d, t_symbol *name)
{
    return set_from_entry(x, d, name, "error getting float value from dict for entry %s", [&](t_atom &a) {
        double v = 0;
        return dictionary_getfloat(d, name, &v) == MAX_ERR_NONE && atom_setfloat(&a, v) == MAX_ERR_NONE;
    });
}

// Takes the atom with whatever type the dictionary holds, where the three functions above ask for
// a fixed one.
bool SetAttributeAtomFromDictionary(t_object *x, t_dictionary *d, t_symbol *name)
{
    return set_from_entry(x, d, name, "error getting atom value from dict for entry %s",
                          [&](t_atom &a) { return dictionary_getatom(d, name, &a) == MAX_ERR_NONE; });
}

// For object creation: finds the dictionary among the arguments and applies its entries to the
// attributes. The dictionary is not freed here.
bool ProcessDictionaryArgument(t_object *x, long ac, t_atom *av, bool check)
{
    t_dictionary *d = object_dictionaryarg(ac, av);
    if (!d) {
        object_bug(x, "couldnt process dictionnary");
        return false;
    }
    // The check comes first so that unknown keys are reported before any attribute is changed.
    if (check)
        attr_dictionary_check(x, d);
    attr_dictionary_process(x, d);
    return true;
}

// Sets just the named entries, in the order given. The caller must pass exactly count arguments of
// type const char *, as va_arg cannot verify either the number or the type.
bool ProcessDictionaryArgumentEntries(t_object *x, long ac, t_atom *av, long count, ...)
{
    t_dictionary *d = object_dictionaryarg(ac, av);
    if (!d) {
        object_bug(x, "couldnt process dictionnary");
        return false;
    }
    bool all = true;
    va_list ap;
    va_start(ap, count);
    for (long i = 0; i < count; ++i) {
        const char *name = va_arg(ap, const char *);
        // The call stands before && so that it runs even when all is already false. With three
        // names and the first one missing, the other two are still set, and the result is false.
        all = SetAttributeAtomFromDictionary(x, d, gensym(name ? name : "")) && all;
    }
    va_end(ap);
    if (!all)
        object_error(x, "error parsing dictionary");
    return all;
}

bool OutletDictionary(void *outlet, t_dictionary *d)
{
    if (!outlet || !d)
        return false;
    // s_dictionary is read from this table below, and the pointer is null until belvomax_init has
    // run.
    if (!_common_symbols)
        belvomax_init();
    // A dictionary travels between objects by name, so it is registered under a fresh unique one
    // and only that symbol is sent.
    t_symbol *name = symbol_unique();
    if (dictobj_register(d, &name) != MAX_ERR_NONE)
        return false;
    t_atom a;
    atom_setsym(&a, name);
    outlet_anything(outlet, _common_symbols->s_dictionary, 1, &a);
    // The outlet call returns after the receivers have run, so the dictionary can be emptied for
    // the next use. Receivers must copy what they want to keep while they handle the message. When
    // false is returned, the contents are left as they were.
    dictionary_clear(d);
    return true;
}

bool OutletDictionaryOrReport(t_object *x, void *outlet, t_dictionary *d)
{
    if (OutletDictionary(outlet, d))
        return true;
    object_error(x, "couldnt outlet dictionary");
    return false;
}
