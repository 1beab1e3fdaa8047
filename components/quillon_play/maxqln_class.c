/* Class set-up of the engine objects (attributes with their labels, styles and orders, get
 * methods, set and notify) and the object part's creation and tear-down. */
#include "kelo_client.h"
#include "maxqln_accessors.h"
#include "maxqln_symbols.h"

#include <sched.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

/* Registers the attributes and messages of the engine classes and creates and tears down the
   record they share. maxqln_class_init fills the symbol table, adds the common attributes and then
   the set its mode calls for; this array gives the class names in mode order. For each object,
   maxqln_init stores the defaults and the plain creation arguments, and maxqln_init_attributes
   must follow it, so that typed attributes replace defaults and not the other way round.
   maxqln_delete unbinds the source before it lets go of the handles, the queued tasks and the warp
   lists. */
const char *const maxqln_module_names[MAXQLN_NUM_MODES] = {
    "quillon.play~", "quillon.scrub~", "quillon.ring~", "quillon.sfplay~",
    "quillon.trans~", "quillon.cross~", "quillon.sourcefilter~",
};

/* One table for the classes of this binary. Code compares symbols by pointer, as maxqln_notify
   does with binding and unbinding, so the table must be filled before the first object exists. */
t_maxqln_symbols maxqln_sym;

/* gensym gives the same pointer for the same text, so a second class that runs this again stores
   the same values. */
static void make_symbols(void)
{
    t_maxqln_symbols *s = &maxqln_sym;
    /* The positions in transmodes and envmodes follow the order of the enumvals texts in
       add_transformation_attrs ("time auto freq", "trueenv lpc"); change both together. */
    s->transmodes[0] = gensym("time");
    s->transmodes[1] = gensym("auto");
    s->transmodes[2] = gensym("freq");
    s->envmodes[0] = gensym("trueenv");
    s->envmodes[1] = gensym("lpc");
    s->vocoder = gensym("vocoder");
    s->additive = gensym("additive");
    s->off = gensym("off");
    s->on = gensym("on");
    s->no = gensym("no");
    s->yes = gensym("yes");
    /* The prefix is needed: false and true are keywords in C++ and macros in stdbool.h, so they
       cannot name fields there. */
    s->s_false = gensym("false");
    s->s_true = gensym("true");
    s->disable = gensym("disable");
    s->enable = gensym("enable");
    s->latency = gensym("latency");
    s->reinitialized = gensym("reinitialized");
    /* Max sends these two messages to an object that watches a name when something takes or gives
       up that name. */
    s->binding = gensym("globalsymbol_binding");
    s->unbinding = gensym("globalsymbol_unbinding");
    s->channels = gensym("channels");
    s->windowsize = gensym("windowsize");
    s->fftover = gensym("fftover");
    s->oversamp = gensym("oversamp");
    s->transients = gensym("transients");
    s->shapeinv = gensym("shapeinv");
    s->stereopres = gensym("stereopres");
    s->transpose = gensym("transpose");
    s->transmode = gensym("transmode");
    s->mintrans = gensym("mintrans");
    s->maxtrans = gensym("maxtrans");
    s->envpres = gensym("envpres");
    s->envtrans = gensym("envtrans");
    s->envscale = gensym("envscale");
    s->envmode = gensym("envmode");
    s->maxfreq = gensym("maxfreq");
    s->lpcorder = gensym("lpcorder");
    s->remix = gensym("remix");
    s->sinmode = gensym("sinmode");
    s->stretch = gensym("stretch");
    s->scaling = gensym("scaling");
    s->qfactor = gensym("qfactor");
    s->qexp = gensym("qexp");
    s->phasesync = gensym("phasesync");
    s->source = gensym("source");
    s->filter = gensym("filter");
}

/* One attribute: its field, accessors (null: Max's default), label (null: none) and the
 * "name value" attribute-attributes given as pairs of texts ending with null. */
static void add_attr(t_class *c, const char *name, const char *type, long offset, method get,
                     method set, const char *label, ...)
{
    /* The attribute has to be in the class first, because the calls below find it by its name. */
    class_addattr(c, attr_offset_new(name, gensym(type), 0, NULL, NULL, offset));
    class_attr_accessors(c, name, get, set);
    if (label)
        class_attr_addattr_format(c, name, "label", gensym("symbol"), 0, "s", gensym_tr(label));
    va_list ap;
    va_start(ap, label);
    for (;;) {
        /* Takes a key and then its value until the key is null: "order", "2", NULL gives one pair
           and ends on the second turn. With an odd number of texts, the closing null would be
           taken as a value and the reading would run past the arguments. */
        const char *key = va_arg(ap, const char *);
        if (!key)
            break;
        const char *value = va_arg(ap, const char *);
        /* The values of style and enumvals are words and are parsed as symbols; those of order,
           paint and invisible are parsed as numbers. A new key whose value is a word must be added
           to this test. */
        int symbolic = strcmp(key, "style") == 0 || strcmp(key, "enumvals") == 0;
        class_attr_addattr_parse(c, name, key, gensym(symbolic ? "symbol" : "long"), 0, value);
    }
    va_end(ap);
}

/* The offset counts from the start of the object, so an external's own struct must have t_maxqln
   as its first member; the accessors take the object pointer as a t_maxqln pointer for the same
   reason. */
#define OFF(f) calcoffset(t_maxqln, f)
/* The cast drops the signature, so the compiler does not notice a getter passed in a setter's
   place. */
#define M(f) ((method)(f))

static void add_common_attrs(t_class *c)
{
    add_attr(c, "channels", "long", OFF(channels), M(_channels_attr_get), M(_channels_attr_set), NULL,
             "invisible", "1", NULL);
    add_attr(c, "windowsize", "long", OFF(windowsize), M(_windowsize_attr_get), M(_windowsize_attr_set),
             "Window Size", "order", "2", NULL);
    add_attr(c, "fftover", "long", OFF(fftover), M(_fftover_attr_get), M(_fftover_attr_set),
             "Frequency Oversampling", "order", "3", NULL);
    /* With a null getter Max reads the double straight from the field, so the type text must match
       the field's type. */
    add_attr(c, "oversamp", "float64", OFF(oversamp), NULL, M(_oversamp_attr_set),
             "Oversampling Factor", "order", "4", NULL);
}

/* For modes 0 to 4. The orders run in groups with gaps for additions: 100 for preservation, 200
   for transposition, 300 for the envelope and 400 for remixing. */
static void add_transformation_attrs(t_class *c)
{
    add_attr(c, "transients", "long", OFF(transients), M(_transients_attr_get), M(_transients_attr_set),
             "Enable Transient Preservation", "style", "onoff", "order", "100", NULL);
    add_attr(c, "shapeinv", "long", OFF(shapeinv), M(_shapeinv_attr_get), M(_shapeinv_attr_set),
             "Enable Wave Form Preservation", "style", "onoff", "order", "101", NULL);
    add_attr(c, "stereopres", "long", OFF(stereopres), M(_stereopres_attr_get), M(_stereopres_attr_set),
             "Enable Stereo Preservation", "style", "onoff", "order", "102", NULL);
    add_attr(c, "enable-transpose", "long", OFF(enable_transpose), M(_enable_transpose_attr_get),
             M(_enable_transpose_attr_set), "Enable Transposition", "style", "onoff", "paint", "1",
             "order", "200", NULL);
    add_attr(c, "transpose", "float64", OFF(transpose), NULL, M(_transpose_attr_set), "Transposition",
             "paint", "1", "order", "201", NULL);
    /* The stored mode is an int32_t while the attribute is a symbol, so the offset points at
       attr_dummy and the accessors carry the real value. An attribute placed on attr_dummy without
       a getter would read the dummy bytes. */
    add_attr(c, "transmode", "symbol", OFF(attr_dummy), M(_transmode_attr_get), M(_transmode_attr_set),
             "Transposition Mode", "style", "enum", "enumvals", "time auto freq", "order", "202", NULL);
    add_attr(c, "mintrans", "float64", OFF(mintrans), NULL, M(_mintrans_attr_set), "Minimum Transposition",
             "order", "203", NULL);
    add_attr(c, "maxtrans", "float64", OFF(maxtrans), NULL, M(_maxtrans_attr_set), "Maximum Transposition",
             "order", "204", NULL);
    add_attr(c, "envpres", "atom_long", OFF(attr_dummy), M(_envpres_attr_get), M(_envpres_attr_set),
             "Enable Envelope Preservation", "style", "onoff", "order", "300", NULL);
    add_attr(c, "enable-envtrans", "long", OFF(enable_envtrans), M(_enable_envtrans_attr_get),
             M(_enable_envtrans_attr_set), "Enable Envelope Transposition", "style", "onoff", "paint", "1",
             "order", "301", NULL);
    add_attr(c, "envtrans", "float64", OFF(envtrans), NULL, M(_envtrans_attr_set), "Envelope Transposition",
             "order", "302", NULL);
    add_attr(c, "enable-envscale", "long", OFF(enable_envscale), M(_enable_envscale_attr_get),
             M(_enable_envscale_attr_set), "Enable Envelope Transposition", "paint", "1", "order", "303", NULL);
    /* The record holds two doubles for this attribute, which one float64 at an offset cannot
       express; the accessors work on the pair. */
    add_attr(c, "envscale", "float64", OFF(attr_dummy), M(_envscale_attr_get), M(_envscale_attr_set),
             "Envelope Scaling Factor", "order", "304", NULL);
    add_attr(c, "envwarp", "float64", OFF(attr_dummy), M(_envwarp_attr_get), M(_envwarp_attr_set),
             "Envelope Warping BPF", "order", "305", NULL);
    add_attr(c, "envmode", "symbol", OFF(attr_dummy), M(_envmode_attr_get), M(_envmode_attr_set),
             "Spectral Envelope Mode", "style", "enum", "enumvals", "trueenv lpc", "order", "306", NULL);
    add_attr(c, "maxfreq", "float64", OFF(attr_dummy), M(_maxfreq_attr_get), M(_maxfreq_attr_set),
             "True Envelope Maximum Frequency", "order", "307", NULL);
    add_attr(c, "lpcorder", "atom_long", OFF(attr_dummy), M(_lpcorder_attr_get), M(_lpcorder_attr_set),
             "LPC Order", "order", "308", NULL);
    add_attr(c, "enable-remix", "long", OFF(enable_remix), M(_enable_remix_attr_get), M(_enable_remix_attr_set),
             "Enable Remixing", "style", "onoff", "paint", "1", "order", "400", NULL);
    add_attr(c, "remix", "float64", OFF(attr_dummy), M(_remix_attr_get), M(_remix_attr_set),
             "Remixing Parameters", "order", "401", NULL);
    add_attr(c, "sinmode", "symbol", OFF(attr_dummy), M(_sinmode_attr_get), M(_sinmode_attr_set),
             "Sinusoids Remix Mode", "style", "enum", "enumvals", "vocoder additive", "order", "402", NULL);
}

/* For mode 5, which leaves maxqln_class_init before the table of get methods there; this function
   therefore registers its own. */
static void add_cross_attrs(t_class *c)
{
    add_attr(c, "transients", "long", OFF(transients), M(_transients_attr_get), M(_transients_attr_set),
             "Transient Preservation", "style", "onoff", "order", "100", NULL);
    add_attr(c, "scaling", "float64", OFF(attr_dummy), M(_scaling_attr_get), M(_scaling_attr_set),
             "Amplitude/Frequency Scaling", "order", "101", NULL);
    /* Like cross and params below, this has a setter only and is hidden from the inspector; its
       value does not live at the registered offset. */
    add_attr(c, "balance", "float64", OFF(attr_dummy), NULL, M(_balance_attr_set), NULL, "invisible", "1", NULL);
    /* Q-factor and Q-exponent are read directly out of elements 4 and 5 of the cross array, so
       these positions must not move. Their defaults, 0 and 0.5, are the last two values of the
       array in maxqln_init. */
    add_attr(c, "qfactor", "float64", OFF(cross[4]), NULL, M(_qfactor_attr_set), "Q-Factor", "order", "102", NULL);
    add_attr(c, "qexp", "float64", OFF(cross[5]), NULL, M(_qexp_attr_set), "Q-Exponent", "order", "103", NULL);
    add_attr(c, "phasesync", "float64", OFF(phasesync), NULL, M(_phasesync_attr_set),
             "Phase Syncronisation Threshold", "order", "104", NULL);
    add_attr(c, "cross", "float64", OFF(attr_dummy), NULL, M(_cross_attr_set), NULL, "invisible", "1", NULL);
    add_attr(c, "params", "float64", OFF(attr_dummy), NULL, M(_params_attr_set), NULL, "invisible", "1", NULL);
    class_addmethod(c, M(_gettransients_meth), "gettransients", 0);
    class_addmethod(c, M(_getscaling_meth), "getscaling", 0);
    class_addmethod(c, M(_getqfactor_meth), "getqfactor", 0);
    class_addmethod(c, M(_getqexp_meth), "getqexp", 0);
    class_addmethod(c, M(_getphasesync_meth), "getphasesync", 0);
}

static void add_sourcefilter_attrs(t_class *c)
{
    add_attr(c, "source", "float64", OFF(attr_dummy), M(_source_attr_get), M(_source_attr_set),
             "Source Scaling", "order", "100", NULL);
    add_attr(c, "filter", "float64", OFF(attr_dummy), M(_filter_attr_get), M(_filter_attr_set),
             "Filter Scaling", "order", "101", NULL);
    add_attr(c, "morph", "float64", OFF(attr_dummy), NULL, M(_morph_attr_set), NULL, "invisible", "1", NULL);
    /* The accessors for envmode, maxfreq and lpcorder are the ones modes 0 to 4 register too, so a
       change in them reaches both kinds of class. */
    add_attr(c, "envmode", "symbol", OFF(attr_dummy), M(_envmode_attr_get), M(_envmode_attr_set),
             "Spectral Envelope Estimation Mode", "order", "102", NULL);
    add_attr(c, "maxfreq", "float64", OFF(attr_dummy), M(_maxfreq_attr_get), M(_maxfreq_attr_set),
             "True Envelope Maximum Frequency", "order", "103", NULL);
    add_attr(c, "lpcorder", "atom_long", OFF(attr_dummy), M(_lpcorder_attr_get), M(_lpcorder_attr_set),
             "LPC Order", "order", "104", NULL);
    class_addmethod(c, M(_getsource_meth), "getsource", 0);
    class_addmethod(c, M(_getfilter_meth), "getfilter", 0);
    class_addmethod(c, M(_getenvmode_meth), "getenvmode", 0);
    class_addmethod(c, M(_getmaxfreq_meth), "getmaxfreq", 0);
    class_addmethod(c, M(_getlpcorder_meth), "getlpcorder", 0);
}

/* To be called while the class is being built, before its first object. It returns 1 on every
   path, also for a mode out of range, which gets just the common part. */
int maxqln_class_init(t_class *c, int mode)
{
    /* Static, so several classes set up from one binary post the banner once, under the name of
       the first. */
    static int banner_posted;
    if (!banner_posted) {
        banner_posted = 1;
        object_post(NULL, "%s, Quillon for Max/MSP, version %d.%d.%d %s (%s)",
                    mode >= 0 && mode < MAXQLN_NUM_MODES ? maxqln_module_names[mode] : "", 2, 18, 1, "",
                    "04/2017");
    }
    make_symbols();
    add_common_attrs(c);
    class_addmethod(c, M(_getchannels_meth), "getchannels", 0);
    class_addmethod(c, M(_getwindowsize_meth), "getwindowsize", 0);
    class_addmethod(c, M(_getfftover_meth), "getfftover", 0);
    class_addmethod(c, M(_getoversamp_meth), "getoversamp", 0);
    class_addmethod(c, M(_reset_meth), "reset", 0);
    class_addmethod(c, M(_getlatency_meth), "getlatency", 0);
    /* Modes 0 and 1 are the ones that play a named source. They need notify to follow the source
       as it comes and goes; A_CANT keeps users from sending that message themselves. */
    if (mode == 0 || mode == 1) {
        class_addmethod(c, M(maxqln_notify), "notify", A_CANT, 0);
        class_addmethod(c, M(_set_meth), "set", A_GIMME, 0);
        /* With no accessors Max writes track_name itself, and no rebinding follows: the next
           maxqln_buffer_resolve looks the track up by the new name. */
        add_attr(c, "audio", "symbol", OFF(track_name), NULL, NULL, "Kelo Audio Track Name", "order", "900", NULL);
        /* The field is 32 bits wide and an atom_long is 64 on a 64-bit build, so both accessors
           have to stay: Max's default ones would reach into the field after it. */
        add_attr(c, "bufferindex", "atom_long", OFF(buffer_index), M(_kelo_bufferindex_get),
                 M(_kelo_bufferindex_set), "Kelo Audio Buffer Index", "order", "910", NULL);
    }
    if (mode == 5) {
        add_cross_attrs(c);
        return 1;
    }
    if (mode == 6) {
        add_sourcefilter_attrs(c);
        return 1;
    }
    /* Modes 5 and 6 have returned by now, so 0 to 4 go on from here. */
    if (mode > 6 || mode < 0)
        return 1;
    add_transformation_attrs(c);
    static const struct { const char *name; void (*fn)(t_maxqln *); } gets[] = {
        {"gettransients", _gettransients_meth}, {"getshapeinv", _getshapeinv_meth},
        {"getstereopres", _getstereopres_meth}, {"gettranspose", _gettranspose_meth},
        {"gettransmode", _gettransmode_meth},   {"getmintrans", _getmintrans_meth},
        {"getmaxtrans", _getmaxtrans_meth},     {"getenvpres", _getenvpres_meth},
        {"getenvtrans", _getenvtrans_meth},     {"getenvscale", _getenvscale_meth},
        {"getenvmode", _getenvmode_meth},       {"getmaxfreq", _getmaxfreq_meth},
        {"getlpcorder", _getlpcorder_meth},     {"getremix", _getremix_meth},
        {"getsinmode", _getsinmode_meth},
    };
    for (size_t i = 0; i < sizeof gets / sizeof gets[0]; ++i)
        class_addmethod(c, M(gets[i].fn), gets[i].name, 0);
    /* Both classes understand stretch and speed, but each shows one: mode 0 gives stretch the
       order 1000 and hides speed, mode 3 does the reverse. The choice picks the key as well as its
       value, so the argument list keeps its length. */
    if (mode == 0 || mode == 3) {
        add_attr(c, "stretch", "float64", OFF(stretch), NULL, M(_stretch_attr_set), "Time-Streching Factor",
                 mode == 0 ? "order" : "invisible", mode == 0 ? "1000" : "1", NULL);
        add_attr(c, "speed", "float64", OFF(speed), NULL, M(_speed_attr_set), "Speed Factor",
                 mode == 0 ? "invisible" : "order", mode == 0 ? "1" : "1000", NULL);
        class_addmethod(c, M(_getstretch_meth), "getstretch", 0);
    }
    return 1;
}

/* a creation argument that is a number, else the default */
static double number_arg(long argc, t_atom *argv, long i, double def, int truncate)
{
    /* The index is tested first, so nothing is read past the arguments. A symbol in a number's
       place counts as absent and yields the default. */
    if (i >= argc || (argv[i].a_type != A_LONG && argv[i].a_type != A_FLOAT))
        return def;
    /* Truncating reads a float as a whole number, so 2.7 becomes 2. */
    return truncate ? (double)atom_getlong(&argv[i]) : atom_getfloat(&argv[i]);
}

/* Main thread, before any block can run. The defaults are stored in an order that matters in
   places: the source fields before the binding, and the transposition fields before the setter
   that turns transposition on. */
void maxqln_init(t_maxqln *x, int mode, maxqln_init_callback cb, long argc, t_atom *argv)
{
    x->mode = mode;
    x->handle = NULL;
    x->seamless = x->rebuild_live = x->built_channels = 0;
    atomic_store(&x->sounding, 0);
    atomic_store(&x->handle_next, NULL);
    atomic_store(&x->takeovers, 0);
    x->give_up_processor = sched_yield;
    /* A busy of 0 marks a slot as free for the main thread to fill, so all slots start out
       available. */
    for (int i = 0; i < MAXQLN_BUILT_SLOTS; ++i) {
        x->built[i].handle = NULL;
        atomic_store(&x->built[i].hop, 0);
        atomic_store(&x->built[i].channels, 0);
        atomic_store(&x->built[i].latency[0], 0);
        atomic_store(&x->built[i].latency[1], 0);
        atomic_store(&x->built[i].busy, 0);
    }
    x->handle_old = NULL;
    atomic_store(&x->handle_spent, NULL);
    atomic_store(&x->handle_users, 0);
    atomic_store(&x->handle_state, 0);
    /* The queued tasks run in the main thread with x as their argument. They must exist before
       _set_meth or a block can set them: maxqln_buffer_retain sets rate_qelem from the audio
       thread. */
    x->reinit_qelem = qelem_new(x, M(maxqln_handle_reinit));
    x->bufset_qelem = qelem_new(x, M(maxqln_buffer_set_deferred));
    x->rate_qelem = qelem_new(x, M(maxqln_buffer_rate_deferred));
    x->fault_qelem = qelem_new(x, M(maxqln_fault_deferred));
    atomic_store(&x->faults, 0);
    x->flags = 0;
    x->max_channels = 0;
    x->samplerate = 0;
    x->vectorsize = 0;
    /* Has to come before maxqln_buffer_set, which reads buffer_ref and kelo_ref to decide between
       changing a binding and making one. */
    maxqln_buffer_init(x);
    keloExt_init();
    long first = 0;
    if ((mode == 0 || mode == 1) && argc >= 1 && argv) {
        /* If the named source already has a rate, this call reaches maxqln_handle_reinit through
           take_rate, while samplerate and vectorsize are still 0. */
        if (argv[0].a_type == A_SYM)
            maxqln_buffer_set(x, argv[0].a_w.w_sym);
        /* The first place is kept for the name even when it holds something else. For "drums 2
           2048" first is 1, so channels is 2, the window size is 2048, and the remaining two take
           their defaults, 0 and 4.0. */
        first = 1;
    }
    /* A null argv makes the count 0, so number_arg never touches the array. */
    argc = argv ? argc : 0;
    x->channels = (int32_t)maxqln_clip_argument(x, "channels", number_arg(argc, argv, first, 1, 1), 1, 1024);
    x->windowsize = (int32_t)maxqln_clip_argument(x, "window size", number_arg(argc, argv, first + 1, 1024, 1),
                                                  64, 65536);
    x->fftover = (int32_t)maxqln_clip_argument(x, "frequency oversampling",
                                               number_arg(argc, argv, first + 2, 0, 1), 0, 3);
    double os = maxqln_clip_argument(x, "oversamp", number_arg(argc, argv, first + 3, 4.0, 0), 3, 64);
    /* NaN is the one value not equal to itself; it falls back to 4.0. The three arguments above
       are read as whole numbers and need no such test. */
    x->oversamp = os == os ? os : 4.0;

    x->transients = 0;
    x->shapeinv = x->stereopres = 0;
    x->enable_transpose = 0;
    x->transmode = 0;
    /* In cents: one octave down and one octave up. */
    x->mintrans = -1200;
    x->maxtrans = 1200;
    x->transpose = 0;
    /* The least and largest stretch, then the least and largest transposition. They start at the
       defaults of stretch and transpose, 1.0 and 0, so the range holds what is in force from the
       beginning. */
    x->covered[0] = x->covered[1] = 1.0;
    x->covered[2] = x->covered[3] = 0.0;
    x->told_budget = 0;
    x->envpres = x->enable_envscale = x->enable_envtrans = 0;
    x->envtrans = 1.0;
    x->envmode = 0;
    x->maxfreq = 500;
    x->lpcorder = 12;
    x->envscale[0] = x->envscale[1] = 1.0;
    x->envwarp_count = 0;
    x->envwarp_src = x->envwarp_dst = NULL;
    x->envwarp_current = NULL;
    atomic_store(&x->envwarp_resend, 0);
    x->enable_remix = 0;
    static const double remix[5] = {1, 1, 1, 0, 0.1};
    static const double cross[6] = {1, 1, 0, 0, 0, 0.5};
    /* Copied one by one, because the elements are atomic and each needs its own store; memcpy
       would bypass that. */
    for (int i = 0; i < 5; ++i)
        x->remix[i] = remix[i];
    x->stretch = x->speed = 1.0;
    for (int i = 0; i < 6; ++i)
        x->cross[i] = cross[i];
    x->filter_envmode = 0;
    x->filter_lpcorder = 12;
    x->filter_maxfreq = 500;
    x->filter_scale[0] = x->filter_scale[1] = 0;
    x->phasesync = 0.5;
    /* In every mode but 5 transposition starts switched on. It goes through the attribute's
       setter, as a message from the user would, instead of writing the field. */
    if (mode != 5) {
        t_atom on;
        atom_setlong(&on, 1);
        _enable_transpose_attr_set(x, NULL, 1, &on);
    }
    x->init_callback = cb;
    atomic_store(&x->reset_pending, 0);
    x->attr_init = 0;
    /* Attributes that sit on attr_dummy and have no getter read as zero from these bytes. */
    memset(x->attr_dummy, 0, sizeof x->attr_dummy);
    /* Max adds outlets from right to left, so the outlets an external makes after this call stand
       to the left of the info outlet. */
    x->info_outlet = outlet_new(x, NULL);
}

/* Runs the setter of each attribute typed in the object box. attr_init is 1 for just that time, so
   a setter can tell creation from a later change; it must go back to 0 before messages arrive. */
void maxqln_init_attributes(t_maxqln *x, long argc, t_atom *argv)
{
    x->attr_init = 1;
    attr_args_process(x, (short)argc, argv);
    x->attr_init = 0;
}

/* To be called when no block can run any more, thus after dsp_free. Unbinding with a null name
   returns before take_rate, so it frees the buffer reference and starts no rebuild. */
void maxqln_delete(t_maxqln *x)
{
    maxqln_buffer_set(x, NULL);
    maxqln_handle_deinit(x);
    /* Freed after the handles are gone; qelem_free also cancels a run still waiting, which would
       otherwise be given the freed object. */
    qelem_free(x->reinit_qelem);
    qelem_free(x->bufset_qelem);
    qelem_free(x->rate_qelem);
    qelem_free(x->fault_qelem);
    x->reinit_qelem = x->bufset_qelem = x->rate_qelem = x->fault_qelem = NULL;
    maxqln_envwarp_free(x);
}
