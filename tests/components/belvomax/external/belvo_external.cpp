// qlntest.belvo~ and its sibling classes: externals built on the support library, for its
// tests. qlntest.belvo~ registers every standard message, documents itself, plays a buffer~ on
// its signal outlet and writes and reads buffer~ channels on request; qlntest.belvo.ab has only
// the attributes a (a float) and b (two integers); qlntest.belvo.names only the messages bang,
// "do(it)", dsp64 and assist; the odd classes carry XML's special characters in their names and
// texts, or a class name that could name a path.
#include "belvomax/MaxAttribute.h"
#include "belvomax/buffer_helpers.h"
#include "belvomax/dictionaries.h"
#include "belvomax/documentation.h"
#include "belvomax/dsp_flags.h"
#include "belvomax/handlers.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// One struct serves all five classes, whichever attributes each registers. ob stays the first
// member, so a Belvo pointer can be cast to its Max object header, as the tests do.
struct Belvo {
    t_belvomax_pxobject ob;
    float a;
    t_atom_long b[2];
    t_symbol *c;
    t_atom_long keep;
    t_atom_long secret;
    t_atom_long shown;
    t_atom_long opaque;
    t_symbol *varname;
    t_symbol *longname;
    t_symbol *doc;          // the documentation attributes hold nothing themselves
    // Owned by the object: belvo_play creates it and belvo_free releases it.
    t_buffer_ref *playing;  // what the signal outlet plays, or null
    long position;          // audio thread only
};

// The values index g_classes, so another kind needs a larger array there and a higher bound in
// kind_of.
enum Kind { kFull, kAb, kNames, kOdd, kPath };

t_class *g_classes[5];

// Finds the kind by comparing classes, as the struct itself stores none. An object whose class is
// not in g_classes counts as kFull.
Kind kind_of(void *x)
{
    for (int k = 0; k < 5; ++k)
        if (g_classes[k] == object_class(x))
            return Kind(k);
    return kFull;
}

// Answers with b's two integers. atom_alloc_array uses the caller's array if one is passed in and
// allocates one otherwise; an allocated array is the caller's to free.
t_max_err b_get(Belvo *x, void *, long *ac, t_atom **av)
{
    char alloc;
    if (atom_alloc_array(2, ac, av, &alloc) != MAX_ERR_NONE)
        return MAX_ERR_OUT_OF_MEM;
    atom_setlong(*av, x->b[0]);
    atom_setlong(*av + 1, x->b[1]);
    *ac = 2;
    return MAX_ERR_NONE;
}

t_max_err b_set(Belvo *x, void *, long ac, t_atom *av)
{
    // A list of one or three atoms is refused before either element changes, so b never holds half
    // of a new value.
    if (ac != 2 || !av)
        return MAX_ERR_GENERIC;
    x->b[0] = atom_getlong(av);
    x->b[1] = atom_getlong(av + 1);
    return MAX_ERR_NONE;
}

// a value of no atom at all
t_max_err empty_get(Belvo *, void *, long *ac, t_atom **) { *ac = 0; return MAX_ERR_NONE; }
// Accepts any value and drops it, so setting the attribute "empty" never writes the doc field
// whose offset it was given.
t_max_err empty_set(Belvo *, void *, long, t_atom *) { return MAX_ERR_NONE; }

// Declared ahead because make_class passes it to class_new before its definition.
void *belvo_new(t_symbol *s, long ac, t_atom *av);

void belvo_free(Belvo *x)
{
    if (x->playing)
        object_free(x->playing);
    // Only kFull objects go through belvomax_dsp_setup in belvo_new, so the other kinds have no
    // signal state to release.
    if (kind_of(x) == kFull)
        z_dsp_free(&x->ob.ob);
}

// Loops over the first channel of the buffer~ and gives each signal outlet the same value. With no
// buffer~, no samples or no frames, zeros are written, since the output vectors may still hold old
// data.
void belvo_perform(Belvo *x, t_object *, double **, long, double **outs, long numouts, long n, long, void *)
{
    t_buffer_obj *b = x->playing ? buffer_ref_getobject(x->playing) : nullptr;
    // The lock can fail and return null. The tests of s below then skip both the reads and the
    // unlock, so each successful lock gets exactly one unlock.
    float *s = b ? buffer_locksamples(b) : nullptr;
    long frames = s ? long(buffer_getframecount(b)) : 0, chans = s ? long(buffer_getchannelcount(b)) : 1;
    for (long i = 0; i < n; ++i) {
        double v = 0;
        // Samples are interleaved, so the frame index is multiplied by the channel count. With 4
        // frames, 2 channels, position 6 and i = 1, the read is at (7 % 4) * 2 = 6, the first
        // channel of frame 3.
        if (s && frames > 0) {
            // the main thread may write these samples meanwhile: one word at a time
            uint32_t bits = __atomic_load_n(reinterpret_cast<uint32_t *>(s + ((x->position + i) % frames) * chans),
                                            __ATOMIC_RELAXED);
            float f;
            // Copying the bytes turns the loaded word back into a float without breaking the
            // aliasing rules.
            std::memcpy(&f, &bits, sizeof f);
            v = f;
        }
        for (long c = 0; c < numouts; ++c)
            outs[c][i] = v;
    }
    // Advances during silence too, and belvo_play does not reset it. A newly named buffer~
    // therefore starts at position modulo its length, not at its first frame.
    x->position += n;
    if (s)
        buffer_unlocksamples(b);
}

void belvo_dsp64(Belvo *x, t_object *dsp64, short *, double, long, long)
{
    dsp_add64(dsp64, &x->ob.ob.z_ob, reinterpret_cast<t_perfroutine64>(belvo_perform), 0, nullptr);
}

void belvo_assist(Belvo *, void *, long, long, char *) {}

// play NAME: the signal outlet plays that buffer~'s first channel from now on
void belvo_play(Belvo *x, t_symbol *name)
{
    // The first call creates the reference and later calls point the same one at the new name, so
    // there is never more than one to free.
    if (!x->playing)
        x->playing = buffer_ref_new(&x->ob.ob.z_ob, name);
    else
        buffer_ref_set(x->playing, name);
}

// write NAME COUNT VALUE [CHANNEL]: COUNT samples of VALUE + i / COUNT, written later; the
// values given are overwritten at once, so the write shows whether they were copied
void belvo_write(Belvo *x, t_symbol *, long ac, t_atom *av)
{
    // The type is checked before a_w.w_sym is read, because that union member is meaningful for
    // symbol atoms only.
    if (ac < 3 || av[0].a_type != A_SYM) {
        object_error(&x->ob.ob.z_ob, "write: name count value [channel]");
        return;
    }
    long count = long(atom_getlong(av + 1));
    double value = atom_getfloat(av + 2);
    long channel = ac > 3 ? long(atom_getlong(av + 3)) : 0;
    // A zero or negative count gives an empty vector, while count itself is passed on unchanged to
    // the helper.
    std::vector<double> values(count > 0 ? size_t(count) : 0);
    // With count 4 and value 1 the samples are 1, 1.25, 1.5 and 1.75; value + 1 is never reached.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = value + double(i) / double(count);
    WriteBufferChannelDoublesDeferred(av[0].a_w.w_sym, values.data(), count, channel);
    std::fill(values.begin(), values.end(), -1.0);
}

// read NAME COUNT [CHANNEL]: "read" and the samples through the dump outlet
void belvo_read(Belvo *x, t_symbol *, long ac, t_atom *av)
{
    if (ac < 2 || av[0].a_type != A_SYM) {
        object_error(&x->ob.ob.z_ob, "read: name count [channel]");
        return;
    }
    long count = long(atom_getlong(av + 1));
    long channel = ac > 2 ? long(atom_getlong(av + 2)) : 0;
    std::vector<double> values(count > 0 ? size_t(count) : 0);
    // The samples go out only if the helper returns true, so a failed read sends no "read" message
    // from here.
    if (ReadBufferChannel(av[0].a_w.w_sym, values.data(), count, channel))
        DumpDoubles(&x->ob.ob.z_ob, gensym("read"), count, values.data());
}

void belvo_bang(Belvo *) {}
void belvo_doit(Belvo *) {}

// With null accessors Max reads and writes the field at offset directly, so type has to match the
// C type there: "float32" for a float, "long" for a t_atom_long, "symbol" for a t_symbol pointer.
void add_attr(t_class *c, const char *name, const char *type, long flags, long offset)
{
    class_addattr(c, attr_offset_new(name, gensym(type), flags, nullptr, nullptr, offset));
}

// The text is parsed into atoms: "1 2" becomes two integers and "none soft hard" three symbols. A
// text with spaces that must stay one symbol goes through attrtext instead.
void attrattr(t_class *c, const char *attr, const char *name, const char *type, const char *text)
{
    class_attr_addattr_parse(c, attr, name, gensym(type), 0, text);
}

// a text of several words as one symbol
void attrtext(t_class *c, const char *attr, const char *name, const char *text)
{
    class_attr_addattr_format(c, attr, name, gensym("symbol"), 0, "s", gensym(text));
}

// The documentation attributes, invisible, with their texts in their labels.
void add_doc(t_class *c, const char *description, const char *digest, const char *seealso, const char *version)
{
    const char *names[] = {"classdescription", "classdigest", "classseealso", "externalversion"};
    const char *texts[] = {description, digest, seealso, version};
    for (int i = 0; i < 4; ++i) {
        // The four attributes can share one field because their texts are kept in the labels, not
        // in the values.
        add_attr(c, names[i], "symbol", 0, offsetof(Belvo, doc));
        class_attr_addattr_format(c, names[i], "invisible", gensym("long"), 0, "l", 1L);
        class_attr_addattr_format(c, names[i], "label", gensym("symbol"), 0, "s", gensym(texts[i]));
    }
}

void add_ab(t_class *c)
{
    add_attr(c, "a", "float32", 0, offsetof(Belvo, a));
    attrattr(c, "a", "label", "symbol", "gain");
    attrattr(c, "a", "default", "float64", "0.5");
    attrattr(c, "a", "order", "long", "2");
    // Formatted from a double instead of parsed from text, so no digits of 1/3 are lost in a
    // literal.
    class_attr_addattr_format(c, "a", "third", gensym("float64"), 0, "d", 1.0 / 3.0);
    add_attr(c, "b", "long", 0, offsetof(Belvo, b));
    // attr_offset_new describes a single value at the offset; these accessors make b a pair.
    CLASS_ATTR_ACCESSORS(c, "b", b_get, b_set);
    attrattr(c, "b", "label", "symbol", "pair");
    // Two atoms, because b_set refuses any other number and the default would not be applied.
    attrattr(c, "b", "default", "long", "1 2");
    attrattr(c, "b", "order", "long", "1");
}

t_class *make_class(const char *name, Kind kind)
{
    t_class *c = class_new(name, reinterpret_cast<method>(belvo_new), reinterpret_cast<method>(belvo_free),
                           sizeof(Belvo), nullptr, A_GIMME, 0);
    // Has to be stored before the first object is made, since belvo_new asks kind_of which parts
    // to set up.
    g_classes[kind] = c;
    // Returns early, without documentation attributes, dump or reset. The tests use this class to
    // reach the handlers' errors for a missing version and a missing dump outlet.
    if (kind == kNames) {
        belvomax::class_add_bang(c, reinterpret_cast<method>(belvo_bang));
        belvomax::class_add_nothing(c, reinterpret_cast<method>(belvo_doit), "do(it)");
        belvomax_add_dsp64(c, reinterpret_cast<method>(belvo_dsp64));
        belvomax_add_assist(c, reinterpret_cast<method>(belvo_assist));
        class_register(CLASS_BOX, c);
        return c;
    }
    if (kind == kOdd) {
        add_doc(c, "odd \"quoted\" & <raw> text, <br/> kept, <m>marked</m> & &amp; kept",
                "digest with \" & < > '", "x<y, a&b ,\"q\"", "1.0 & <beta>");
        add_attr(c, "x&<\"'>y", "long", 0, offsetof(Belvo, keep));
        attrtext(c, "x&<\"'>y", "label", "\"gain\" & <level>");
        attrtext(c, "x&<\"'>y", "description", "a < b & c > d 'q'");
        attrattr(c, "x&<\"'>y", "enumvals", "symbol", "<a> &b \"c\"");
        attrattr(c, "x&<\"'>y", "default", "long", "1");
        belvomax::class_doc_arg(c, "n&<\"'>", "count < 3 & > 1", "int\"");
        belvomax::class_doc_inlet(c, 0, "in <&> \"0\"");
        belvomax::class_doc_outlet(c, 0, "out <&> '0'");
        belvomax_add_methods(c);
        belvomax::class_doc_method(c, "m&<\">", "does <x> & \"y\"");
        belvomax::class_doc_method_arg(c, "m&<\">", "arg&<", "symbol\"'");
        class_register(CLASS_BOX, c);
        return c;
    }
    add_doc(c,
            kind == kAb ? "the attributes a and b"
                        : "qlntest.belvo~ plays a buffer~. <br/> Two qlntest.belvo~ objects play two.",
            "a test of the support library", "buffer~, groove~ ,,play~", "1.2.3");
    add_ab(c);
    // kPath gets the same attributes as kFull but none of the signal methods added further down.
    if (kind == kFull || kind == kPath) {
        add_attr(c, "c", "symbol", 0, offsetof(Belvo, c));
        attrattr(c, "c", "label", "symbol", "mode");
        attrattr(c, "c", "enumvals", "symbol", "none soft hard");
        attrattr(c, "c", "default", "symbol", "none");
        attrattr(c, "c", "order", "long", "3");
        add_attr(c, "keep", "long", 0, offsetof(Belvo, keep));
        attrattr(c, "keep", "label", "symbol", "kept");
        attrattr(c, "keep", "default", "long", "7");
        // Keeps the attribute out of the reset in belvo_new: a new object has keep 0 and not 7,
        // which the handler tests rely on.
        attrattr(c, "keep", "dontreset", "long", "1");
        add_attr(c, "secret", "long", 0, offsetof(Belvo, secret));
        attrattr(c, "secret", "invisible", "long", "1");
        add_attr(c, "shown", "long", 0, offsetof(Belvo, shown));
        // The value 2 does not hide the attribute as 1 does: shown is part of the saved state and
        // of dumpdict, secret is not.
        attrattr(c, "shown", "invisible", "long", "2");
        attrattr(c, "shown", "label", "symbol", "shown");
        attrtext(c, "shown", "description", "visible although it has an invisible attribute");
        add_attr(c, "opaque", "long", ATTR_SET_OPAQUE_USER, offsetof(Belvo, opaque));
        add_attr(c, "varname", "symbol", 0, offsetof(Belvo, varname));
        add_attr(c, "_parameter_longname", "symbol", 0, offsetof(Belvo, longname));
        add_attr(c, "empty", "symbol", 0, offsetof(Belvo, doc));
        // With these accessors the attribute has a value of no atoms, so it adds nothing to a
        // saved state.
        CLASS_ATTR_ACCESSORS(c, "empty", empty_get, empty_set);
    }
    belvomax_add_methods(c);
    belvomax_add_dump(c);
    belvomax_add_reset(c);
    if (kind == kFull) {
        belvomax_class_declare_dspflags(c);
        belvomax_add_postdspstatus(c);
        class_dspinit(c);
        belvomax_add_dsp64(c, reinterpret_cast<method>(belvo_dsp64));
        belvomax_add_assist(c, reinterpret_cast<method>(belvo_assist));
        belvomax::class_add_sym_method(c, reinterpret_cast<method>(belvo_play), "play");
        belvomax::class_add_gimme_method(c, reinterpret_cast<method>(belvo_write), "write");
        belvomax::class_add_gimme_method(c, reinterpret_cast<method>(belvo_read), "read");
        belvomax_class_takes_dictionary(c);
        belvomax::class_doc_arg(c, "buffer", "the buffer~ to play", "symbol");
        belvomax::class_doc_inlet(c, 1, "messages");
        belvomax::class_doc_outlet(c, 0, "the buffer~'s first channel");
        belvomax::class_doc_outlet(c, 1, "dump outlet");
        belvomax::class_doc_method(c, "play", "plays the named buffer~.");
        belvomax::class_doc_method_arg(c, "play", "buffer", "symbol");
    }
    class_register(CLASS_BOX, c);
    return c;
}

void *belvo_new(t_symbol *s, long ac, t_atom *av)
{
    t_class *c = class_findbyname(CLASS_BOX, s);
    auto *x = static_cast<Belvo *>(object_alloc(c));
    if (!x)
        return nullptr;
    Kind kind = kind_of(x);
    // Max objects create their outlets from right to left. Making the dump outlet before the dsp
    // setup leaves the signal outlet as number 0 and the dump outlet as number 1, as make_class
    // documents them.
    if (kind != kNames)
        belvomax_dumpout_new(&x->ob.ob.z_ob);
    if (kind == kFull)
        belvomax_dsp_setup(&x->ob.ob, 0, 1, false);
    // Defaults come first so that the values from the dictionary or the typed arguments can
    // override them.
    ResetAllAttributesToDefault(x);
    if (object_dictionaryarg(ac, av))
        ProcessDictionaryArgument(&x->ob.ob.z_ob, ac, av, true);
    else
        attr_args_process(x, short(ac), av);
    // A leading symbol is a buffer~ name unless it begins an attribute: "foo @a 0.3" plays foo,
    // while "@a 0.3" plays nothing.
    if (kind == kFull && ac > 0 && av[0].a_type == A_SYM && av[0].a_w.w_sym->s_name[0] != '@')
        belvo_play(x, av[0].a_w.w_sym);
    return x;
}

} // namespace

// Max looks this entry point up by name when it loads the external, hence the C linkage and the
// default visibility.
extern "C" __attribute__((visibility("default"))) int main()
{
    belvomax_init();
    make_class("qlntest.belvo~", kFull);
    make_class("qlntest.belvo.ab", kAb);
    make_class("qlntest.belvo.names", kNames);
    make_class("qlntest.odd&<\"'>", kOdd);
    make_class("qlntest.belvo/../path", kPath);
    return 0;
}
