// Kelo stand-in: named containers of buffers of tracks (regular tracks from sound files,
// time-tagged ones from text files), made by "kelo" boxes, reached through the 48 methods of
// the nobox class "Kelo"; references connected to a name hear when its container comes or goes.
#include "max/max_api.h"

#include <sndfile.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The record handed out, laid out as clients read it on 64-bit systems.
struct Track {
    int32_t reserved0 = 0;
    int32_t channels = 0;
    float *data = nullptr;
    // Fills bytes 16 to 47 so that times lands at offset 48.
    char reserved16[32] = {};
    // Stays null for a regular track; read_tagged points it at tags, one time per frame.
    double *times = nullptr;
    double samplerate = 0;
    // In milliseconds: 1000 / samplerate, so 48000 Hz gives about 0.0208.
    double sampleperiod = 0;
    double sampleoffset = 0;
    int32_t reserved80 = 0;
    int32_t frames = 0;
    // the stand-in's own part, after the shared layout
    std::atomic<int> holds{0};
    // Owns the memory behind data, as tags does behind times. Growing either vector after the
    // pointers are taken would leave them dangling.
    std::vector<float> samples;
    std::vector<double> tags;
    t_symbol *name = nullptr;
};
static_assert(offsetof(Track, channels) == 4 && offsetof(Track, data) == 8 && offsetof(Track, times) == 48 &&
                  offsetof(Track, samplerate) == 56 && offsetof(Track, sampleperiod) == 64 &&
                  offsetof(Track, sampleoffset) == 72 && offsetof(Track, frames) == 84,
              "track layout");

struct Container {
    t_symbol *name = nullptr;
    // Indexed by buffer, then track. The unique_ptr keeps a Track's address fixed when its vector
    // grows, so pointers handed to clients stay good.
    std::vector<std::vector<std::unique_ptr<Track>>> buffers;
    // Atomic because kelo_free sets it outside the registry's mutex and the track lookups read it
    // without that lock.
    std::atomic<bool> deleted{false};
};

struct Listener {
    void *owner;
    t_symbol *name;
};

// Deleted containers stay allocated until the process ends: a block may still hold a track.
struct Registry {
    // Guards the three members below; it is not recursive, so no code holding it may call find,
    // listen, forget or notify_all.
    std::mutex m;
    // Holds at most one container per name; kelo_free takes the entry out while `all` keeps the
    // object.
    std::map<t_symbol *, Container *> live;
    std::vector<std::unique_ptr<Container>> all;
    std::vector<Listener> listeners;
};
Registry &reg()
{
    static Registry r;
    return r;
}
// True while this thread sends unbinding notices. x_ref_connect reads it when called from inside a
// notify handler; being per thread, it leaves connects on other threads unaffected.
thread_local bool in_unbinding = false;

// The pointer may be used after the lock is released, since `all` keeps containers allocated even
// once their box is gone.
Container *find(t_symbol *name)
{
    std::lock_guard<std::mutex> l(reg().m);
    auto it = reg().live.find(name);
    return it == reg().live.end() ? nullptr : it->second;
}

// An owner has one entry: connecting it to a second name moves the entry, and notices for the
// first name stop.
void listen(void *owner, t_symbol *name)
{
    std::lock_guard<std::mutex> l(reg().m);
    auto &ls = reg().listeners;
    for (auto &e : ls)
        if (e.owner == owner) {
            e.name = name;
            return;
        }
    ls.push_back({owner, name});
}

void forget(void *owner)
{
    std::lock_guard<std::mutex> l(reg().m);
    auto &ls = reg().listeners;
    for (size_t i = 0; i < ls.size(); ++i)
        if (ls[i].owner == owner) {
            ls.erase(ls.begin() + long(i));
            return;
        }
}

// Owners are gathered under the lock but called after it is released, because a notify handler may
// well call x_ref_connect, which takes the same mutex and would deadlock.
void notify_all(t_symbol *name, const char *what, Container *c)
{
    std::vector<void *> owners;
    {
        std::lock_guard<std::mutex> l(reg().m);
        for (auto &e : reg().listeners)
            if (e.name == name)
                owners.push_back(e.owner);
    }
    using Notify = t_max_err (*)(void *, t_symbol *, t_symbol *, void *, void *);
    in_unbinding = std::strcmp(what, "globalsymbol_unbinding") == 0;
    for (void *o : owners) {
        // Each owner must be a Max object beginning with a t_object; one whose class has no notify
        // method is skipped.
        method m = class_method(static_cast<t_object *>(o)->o_class, gensym("notify"));
        if (m)
            reinterpret_cast<Notify>(m)(o, name, gensym(what), c, nullptr);
    }
    in_unbinding = false;
}

// ---- the methods clients rely on ----

int x_ref_connect(void **ref, void *owner, t_symbol *name)
{
    if (!ref)
        return -1;
    if (!name) {
        *ref = nullptr;
        // an unbinding keeps the owner listening for a container of the name to come back
        if (!in_unbinding)
            forget(owner);
        return 0;
    }
    // Listening comes before the lookup. A container published between the two is then either
    // found here or announced to the owner; in the reverse order it could be missed.
    listen(owner, name);
    *ref = find(name);
    // 1 means that no container has the name yet: the reference is null, but the owner is
    // listening.
    return *ref ? 0 : 1;
}

// Unlike x_ref_connect this registers no listener, and when the name has no container it leaves
// *ref as it was.
int x_ref_set(void **ref, void *owner, t_symbol *name)
{
    (void)owner;
    Container *c = name ? find(name) : nullptr;
    if (!ref || !c)
        return -1;
    *ref = c;
    return 0;
}

int x_ref_own(void **ref, void *owner)
{
    (void)owner;
    return ref ? 0 : -1;
}

// Searches buffer 0, comparing symbols by pointer, which works because gensym gives one symbol per
// name. If a name occurs twice, the lower index wins.
int x_get_track_index(Container *c, t_symbol *name)
{
    if (!c || c->deleted || c->buffers.empty())
        return -1;
    auto &b = c->buffers[0];
    for (size_t i = 0; i < b.size(); ++i)
        if (b[i]->name == name)
            return int(i);
    return -1;
}

// Takes no hold. Each buffer is checked against its own length, as buffers may have different
// numbers of tracks.
Track *x_try_track(Container *c, int buffer, int index)
{
    if (!c || c->deleted || buffer < 0 || size_t(buffer) >= c->buffers.size())
        return nullptr;
    auto &b = c->buffers[size_t(buffer)];
    if (index < 0 || size_t(index) >= b.size())
        return nullptr;
    return b[size_t(index)].get();
}

// Adds a hold that the caller gives back through x_trk_release; a null result carries none.
Track *x_get_track(Container *c, int buffer, int index)
{
    Track *t = x_try_track(c, buffer, index);
    if (t)
        ++t->holds;
    return t;
}

void x_trk_retain(Track *t)
{
    if (t)
        ++t->holds;
}

// Reaching 0 frees nothing, since the container owns the track; the count serves the "holds"
// message. A release at 0 is ignored.
void x_trk_release(Track *t)
{
    if (t && t->holds.load() > 0)
        --t->holds;
}

int x_get_num_buffers(Container *c) { return c ? int(c->buffers.size()) : 0; }
// Buffer 0 alone is counted, matching the index and name lookups.
int x_get_num_tracks(Container *c) { return c && !c->buffers.empty() ? int(c->buffers[0].size()) : 0; }
t_symbol *x_get_track_name(Container *c, int index)
{
    Track *t = x_try_track(c, 0, index);
    return t ? t->name : nullptr;
}

// The rest of the interface exists and does nothing here.
long x_nothing() { return -1; }

// ---- loading tracks ----

bool read_sound(Track &t, const char *path)
{
    SF_INFO info{};
    SNDFILE *f = sf_open(path, SFM_READ, &info);
    if (!f)
        return false;
    // Allows 2^28 samples in total, so 134217728 frames in stereo. Dividing the limit avoids an
    // overflowing product, and testing channels first avoids dividing by zero.
    if (info.channels < 1 || info.frames < 0 || info.frames > (1 << 28) / info.channels) {
        sf_close(f);
        return false;
    }
    t.samples.resize(size_t(info.frames) * size_t(info.channels));
    sf_count_t got = sf_readf_float(f, t.samples.data(), info.frames);
    sf_close(f);
    t.channels = info.channels;
    // The number of frames really read, which may be below the header's; the limit above makes it
    // fit 32 bits.
    t.frames = int32_t(got);
    t.samplerate = info.samplerate;
    t.sampleperiod = 1000.0 / info.samplerate;
    t.data = t.samples.data();
    return true;
}

// lines of "time_ms value [values...]", '#' lines are comments; every line has as many values
bool read_tagged(Track &t, const char *path)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    // -1 until the first data line, whose number of values then binds the lines after it.
    int channels = -1;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        double time, v;
        // One line without a leading number, even one of spaces alone, refuses the whole file.
        if (!(words >> time))
            return false;
        int n = 0;
        // Stops at the first word that is not a number, so "10 1 2 x" gives time 10 and two
        // values.
        while (words >> v) {
            t.samples.push_back(float(v));
            ++n;
        }
        if (n < 1 || (channels >= 0 && n != channels))
            return false;
        channels = n;
        t.tags.push_back(time);
    }
    // A file without data lines is accepted as one channel of 0 frames.
    t.channels = channels < 0 ? 1 : channels;
    t.frames = int32_t(t.tags.size());
    // Taken after the last push_back, because growth moves the vectors' storage.
    t.data = t.samples.data();
    t.times = t.tags.data();
    return true;
}

// ---- the box ----

struct KeloBox {
    t_object ob;
    // Not owned by the box: the registry's `all` owns it.
    Container *container;
};

t_class *box_class;
t_class *nobox_class;

const char *const kMethodNames[] = {
    "xRefOwn", "xRefSet", "xRefConnect", "xGetNumTracks", "xGetNumBuffers", "xSetNumBuffers",
    "xClearContainer", "xPreDefTrack", "xReDefTrack", "xUnDefTrack", "xAddTrackEmpty", "xReplaceTrack",
    "xRemoveTrack", "xCropTrack", "xReadContainer", "xWriteContainer", "xReadBuffer", "xWriteBuffer",
    "xReadTrack", "xWriteTrack", "xSetTrackName", "xGetTrackName", "xGetTrackIndex", "xSetTrackMxColNames",
    "xGetTrackMxColName", "xGetTrackMxColIndex", "xTryTrack", "xGetTrack", "xTrkListen", "xTrkRetain",
    "xTrkRelease", "xTrkClear", "xTrkInsert", "xTrkRemove", "xTrkGetInfo", "xTrkSetInfo", "xTrkClearInfo",
    "xTrkSetSampleRate", "xTrkSetSamplePeriod", "xTrkSetSampleOffset", "xTrkChanged", "xTrkGetChangedInfo",
    "xExtraTypeRegister", "xTrkGetUserData", "xGetBufferTilda", "xGetBufferInfo", "xSetBufferInfo",
    "xSetBufferInfoAtIndex",
};
static_assert(sizeof kMethodNames / sizeof kMethodNames[0] == 48, "48 methods");

void nobox_anything(void *, t_symbol *, long, t_atom *) {}

// Functions are stored under the generic method type, so a caller must cast back to the real
// signature. Of the 48 names, 11 have an entry here; the other 37 get x_nothing, which returns -1.
// A new entry also needs its name in kMethodNames to be registered.
method method_for(const char *name)
{
    struct { const char *name; method m; } known[] = {
        {"xRefOwn", reinterpret_cast<method>(x_ref_own)},
        {"xRefSet", reinterpret_cast<method>(x_ref_set)},
        {"xRefConnect", reinterpret_cast<method>(x_ref_connect)},
        {"xGetNumTracks", reinterpret_cast<method>(x_get_num_tracks)},
        {"xGetNumBuffers", reinterpret_cast<method>(x_get_num_buffers)},
        {"xGetTrackName", reinterpret_cast<method>(x_get_track_name)},
        {"xGetTrackIndex", reinterpret_cast<method>(x_get_track_index)},
        {"xTryTrack", reinterpret_cast<method>(x_try_track)},
        {"xGetTrack", reinterpret_cast<method>(x_get_track)},
        {"xTrkRetain", reinterpret_cast<method>(x_trk_retain)},
        {"xTrkRelease", reinterpret_cast<method>(x_trk_release)},
    };
    for (auto &k : known)
        if (std::strcmp(k.name, name) == 0)
            return k.m;
    return reinterpret_cast<method>(x_nothing);
}

// Runs from kelo_new, so the class "Kelo" appears with the first box rather than when the external
// loads; later calls return at once.
void register_nobox()
{
    if (nobox_class)
        return;
    t_class *c = class_new("Kelo", nullptr, nullptr, sizeof(t_object), nullptr, 0, 0);
    class_addmethod(c, reinterpret_cast<method>(nobox_anything), "anything", A_GIMME, 0);
    for (const char *name : kMethodNames) {
#ifdef KELO_OMIT
        // A build may define KELO_OMIT as one method name to leave that method unregistered.
        if (std::strcmp(name, KELO_OMIT) == 0)
            continue;
#endif
        class_addmethod(c, method_for(name), name, A_CANT, 0);
    }
    class_register(CLASS_NOBOX, c);
    nobox_class = c;
}

// kelo NAME [TRACK FILE]... ["buffer" [TRACK FILE]...]...; a file ending in .txt is time-tagged
void *kelo_new(t_symbol *, long ac, t_atom *av)
{
    register_nobox();
    auto *x = static_cast<KeloBox *>(object_alloc(box_class));
    if (!x || ac < 1 || av[0].a_type != A_SYM)
        return x; // an anonymous box holds no container
    auto owned = std::make_unique<Container>();
    // Kept because owned is empty once it has moved into the registry.
    Container *c = owned.get();
    c->name = av[0].a_w.w_sym;
    // Buffer 0 exists even without tracks, so back() below is valid from the start.
    c->buffers.emplace_back();
    // For "snd a a.wav buffer b b.txt", a goes into buffer 0 and b into buffer 1. Because "buffer"
    // is tested where a track name is expected, no track can have that name.
    for (long i = 1; i < ac; ++i) {
        if (av[i].a_type != A_SYM)
            continue;
        if (std::strcmp(av[i].a_w.w_sym->s_name, "buffer") == 0) {
            c->buffers.emplace_back();
            continue;
        }
        // Ends the parsing, but tracks read so far are kept and the container is still published.
        if (i + 1 >= ac || av[i + 1].a_type != A_SYM) {
            object_error(&x->ob, "track %s: missing file", av[i].a_w.w_sym->s_name);
            break;
        }
        auto t = std::make_unique<Track>();
        t->name = av[i].a_w.w_sym;
        const char *path = av[i + 1].a_w.w_sym->s_name;
        size_t n = std::strlen(path);
        // The length test keeps path + n - 4 inside the string; the suffix is case-sensitive, so
        // "A.TXT" goes to read_sound.
        bool ok = n > 4 && std::strcmp(path + n - 4, ".txt") == 0 ? read_tagged(*t, path) : read_sound(*t, path);
        // An unreadable track is dropped, so the tracks after it get an index one lower.
        if (!ok)
            object_error(&x->ob, "track %s: cannot read \"%s\"", t->name->s_name, path);
        else
            c->buffers.back().push_back(std::move(t));
        // Steps over the file name, whether or not it could be read.
        ++i;
    }
    {
        // Files were read before locking, so slow loading holds nobody up. Testing and inserting
        // under one lock keeps two boxes from both claiming a name.
        std::lock_guard<std::mutex> l(reg().m);
        if (reg().live.count(c->name)) {
            object_error(&x->ob, "a container named \"%s\" exists already", c->name->s_name);
            // Returns before x->container is set, so freeing this box leaves the first container
            // of that name alone; owned deletes the new one.
            return x;
        }
        reg().live[c->name] = c;
        reg().all.push_back(std::move(owned));
    }
    x->container = c;
    // Sent outside the block above, as notify_all locks the same mutex.
    notify_all(c->name, "globalsymbol_binding", c);
    return x;
}

void kelo_free(KeloBox *x)
{
    Container *c = x->container;
    if (!c)
        return;
    {
        std::lock_guard<std::mutex> l(reg().m);
        // The name goes first, so that a handler reconnecting during the notice finds no
        // container; then deleted makes track lookups fail, and the notice comes last. Tracks
        // already handed out keep their memory.
        reg().live.erase(c->name);
    }
    c->deleted = true;
    notify_all(c->name, "globalsymbol_unbinding", c);
}

// posts the tracks' hold count, summed, so that tests see every hold given back
void kelo_holds(KeloBox *x)
{
    // Sums over all buffers: one track held twice and another once post 3. A box without a
    // container posts 0.
    long n = 0;
    if (x->container)
        for (auto &b : x->container->buffers)
            for (auto &t : b)
                n += t->holds.load();
    object_post(&x->ob, "holds %ld", n);
}

} // namespace

extern "C" int main(void)
{
    t_class *c = class_new("kelo", reinterpret_cast<method>(kelo_new), reinterpret_cast<method>(kelo_free),
                           sizeof(KeloBox), nullptr, A_GIMME, 0);
    class_addmethod(c, reinterpret_cast<method>(kelo_holds), "holds", 0);
    class_register(CLASS_BOX, c);
    box_class = c;
    return 0;
}
