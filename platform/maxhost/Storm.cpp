// Storm events: which kind at which time, and the random messages, values and sources of each.
#include "Storm.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qlnhost {

// Turns one storm declaration into timed events appended to a score. add_storm collects the
// sources and the selectors it may send, then steps through time, drawing a weighted kind of event
// and its details at each step. All draws come from one generator seeded by the declaration, so
// adding, removing or reordering a draw changes the storm that an existing seed gives. Remade
// sources get new declarations at the end of the score's lists, and their events refer to these by
// index. A final stable sort merges the new events with those already there.
unsigned long long StormRandom::next()
{
    // The state moves by a fixed odd step and wraps, so it passes through all 64-bit values before
    // repeating; the lines below scramble a copy and leave the state alone.
    unsigned long long z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

namespace {

// numbers that meet the edges of most ranges, and some from anywhere in between
const std::vector<long long> kLongs{-100000, -1, 0, 1, 2, 3, 4, 5, 7, 8, 16, 64, 100, 500, 1000, 1024, 1500, 4096, 100000};
const std::vector<double> kFloats{-1e9, -100, -1, -0.5, 0, 0.001, 0.5, 1, 1.5, 2, 10, 100.5, 700, 1200, 1e9};

struct Sources {
    std::vector<std::string> buffers; // buffer~ names made at the start
    std::vector<std::string> files;   // sound files the score reads into them
    std::vector<size_t> containers;   // "kelo" objects made at the start (index in objects)
    std::vector<std::string> names;   // what `set` may name: buffers and containers
};

Sources sources_of(const Score &score)
{
    Sources s;
    // Declarations timed above 0 are made while the run goes on and are left out, as are those an
    // earlier storm appended at such times.
    for (const BufferDecl &b : score.buffers)
        if (!(b.time > 0)) {
            s.buffers.push_back(b.name);
            s.names.push_back(b.name);
            if (!b.file.empty())
                s.files.push_back(b.file);
        }
    for (size_t i = 0; i < score.objects.size(); ++i) {
        const ObjectDecl &o = score.objects[i];
        // The first argument is the name that `set` can refer to, so an object without a symbol
        // there is no use as a source.
        if (!(o.time > 0) && o.classname == "kelo" && !o.args.empty() && o.args[0].a_type == A_SYM) {
            s.containers.push_back(i);
            s.names.push_back(o.args[0].a_w.w_sym->s_name);
        }
    }
    return s;
}

t_atom random_atom(StormRandom &r, const Sources &src, t_symbol *type)
{
    t_atom a;
    const std::string t = type ? type->s_name : "";
    // Kind 0 is an integer, 1 a float, 2 a symbol. A null type leaves t empty and draws one of the
    // three; a type name that is neither symbol nor integer counts as float.
    size_t kind = t == "symbol" ? 2 : t == "long" || t == "atom_long" ? 0 : t.empty() ? r.below(3) : 1;
    if (r.below(10) == 0) // now and then a value of another type than the attribute's
        kind = r.below(3);
    if (kind == 0) {
        // Two draws in three take a value from the edge list, the others fall in -10 to 2989.
        atom_setlong(&a, r.below(3) ? r.pick(kLongs) : (long long)(r.below(3000)) - 10);
    } else if (kind == 1) {
        atom_setfloat(&a, r.below(3) ? r.pick(kFloats) : r.unit() * 3000.0 - 100.0);
    } else {
        static const std::vector<std::string> words{"on", "off", "", "nonsense"};
        // Half the symbols name a real source. With no names the short circuit skips that draw and
        // a word is taken.
        const std::string &w = !src.names.empty() && r.below(2) ? r.pick(src.names) : r.pick(words);
        atom_setsym(&a, gensym(w.c_str()));
    }
    return a;
}

std::string describe(const Event &e)
{
    switch (e.kind) {
    case Event::Kind::Free: return "free " + e.target;
    case Event::Kind::DspOff: return "dsp off";
    case Event::Kind::DspOn: {
        char b[64];
        std::snprintf(b, sizeof b, "dsp on %g %ld", e.samplerate, e.vectorsize);
        return b;
    }
    case Event::Kind::MakeBuffer: return "buffer " + e.target;
    case Event::Kind::MakeObject: return "object " + e.target;
    default: return e.target + " " + qlnmax::atoms_text(e.selector, e.atoms);
    }
}

} // namespace

void add_storm(Score &score, const StormDecl &d, double end_ms, const std::vector<qlnmax::ClassMessage> &messages,
               const std::vector<qlnmax::ClassAttribute> &attributes)
{
    StormRandom r(d.seed);
    // Taken before the loop appends declarations, so the storm's own remakes never become sources.
    // The container indices stay valid because objects are only added at the end.
    const Sources src = sources_of(score);
    // A selector in both lists is skipped; an empty `only` list lets through whatever `skip` does
    // not name.
    auto skipped = [&](t_symbol *s) {
        return std::find(d.skip.begin(), d.skip.end(), s->s_name) != d.skip.end() ||
               (!d.only.empty() && std::find(d.only.begin(), d.only.end(), s->s_name) == d.only.end());
    };
    struct Selector {
        t_symbol *name;
        bool atoms;       // a message with atoms
        t_symbol *type;   // an attribute's type; null for messages
    };
    std::vector<Selector> selectors;
    bool has_set = false;
    for (const auto &m : messages)
        if (!skipped(m.name)) {
            selectors.push_back({m.name, m.takes_atoms, nullptr});
            // Skipping `set` therefore also rules out the Set events below, not just the random
            // messages.
            has_set |= m.name == gensym("set") && m.takes_atoms;
        }
    for (const auto &a : attributes)
        if (!skipped(a.name))
            selectors.push_back({a.name, true, a.type});

    // the kinds of event and how often each comes, in parts of 100
    enum Kind { Message, Unknown, Replace, Resize, Remake, Set, Container, Restart, Pause };
    struct Weight {
        Kind kind;
        int parts;
        bool possible;
    };
    // The possible flag also guards the picks in the switch: Message, Replace, Resize, Remake, Set
    // and Container draw from lists that may be empty, and pick needs at least one element.
    const Weight weights[] = {
        {Message, 55, !selectors.empty()},
        {Unknown, 2, true},
        {Replace, 8, !src.buffers.empty() && !src.files.empty()},
        {Resize, 5, !src.buffers.empty()},
        {Remake, 5, !src.buffers.empty()},
        {Set, 10, has_set && !src.names.empty()},
        {Container, 5, !src.containers.empty()},
        {Restart, 7, true},
        {Pause, 3, true},
    };
    // Unknown, Restart and Pause are possible in every storm, so total is at least 12 and the roll
    // has a range.
    int total = 0;
    for (const Weight &w : weights)
        total += w.possible ? w.parts : 0;

    const double to = std::isnan(d.to) ? end_ms : d.to;
    size_t count = 0;
    // Numbers follow the order of creation, which can differ from time order, since a Pause
    // creates its later DspOn at once.
    auto origin = [&] { return d.origin + " storm " + std::to_string(++count); };
    auto push = [&](Event e) {
        e.origin = origin() + ": " + describe(e);
        score.events.push_back(std::move(e));
    };
    auto message = [&](double t, const std::string &target, t_symbol *selector, std::vector<t_atom> atoms) {
        Event e;
        e.time = t;
        e.kind = Event::Kind::Message;
        e.target = target;
        e.selector = selector;
        e.atoms = std::move(atoms);
        push(std::move(e));
    };
    auto dsp_on = [&](double t) {
        Event e;
        e.time = t;
        e.kind = Event::Kind::DspOn;
        e.samplerate = r.pick(d.rates);
        e.vectorsize = r.pick(d.vectors);
        push(std::move(e));
    };
    auto free_at = [&](double t, const std::string &target) {
        Event e;
        e.time = t;
        e.kind = Event::Kind::Free;
        e.target = target;
        push(std::move(e));
    };

    // Steps run from 0.1 to 1.9 times d.every and average d.every: with 50 ms, from 5 to 95 ms.
    // The first event falls less than one d.every after d.from.
    for (double t = d.from + r.unit() * d.every; t < to; t += d.every * (0.1 + 1.8 * r.unit())) {
        // Subtracts the parts of each possible kind until the roll turns negative. With all kinds
        // possible and a roll of 60: 60 - 55 = 5, 5 - 2 = 3, 3 - 8 = -5, so Replace.
        int roll = int(r.below(size_t(total)));
        Kind kind = Message;
        for (const Weight &w : weights)
            if (w.possible && (roll -= w.parts) < 0) {
                kind = w.kind;
                break;
            }
        switch (kind) {
        case Message: {
            const Selector &s = r.pick(selectors);
            std::vector<t_atom> atoms;
            if (s.atoms) {
                // An attribute gets one value three times in four and otherwise 0 to 5; a message
                // with atoms gets 0 to 4.
                size_t n = s.type ? (r.below(4) ? 1 : r.below(6)) : r.below(5);
                for (size_t i = 0; i < n; ++i)
                    atoms.push_back(random_atom(r, src, s.type));
            }
            message(t, d.id, s.name, std::move(atoms));
            break;
        }
        case Unknown:
            message(t, d.id, gensym("storm-unknown"), {});
            break;
        case Replace: {
            t_atom f;
            atom_setsym(&f, gensym(r.pick(src.files).c_str()));
            message(t, r.pick(src.buffers), gensym("replace"), {f});
            break;
        }
        case Resize: {
            std::vector<t_atom> atoms(1 + r.below(2));
            // Three sizes in four lie below 144000 samples, the rest below 64, and both ranges
            // include 0.
            atom_setlong(&atoms[0], (long long)(r.below(4) ? r.below(3 * 48000) : r.below(64)));
            if (atoms.size() > 1)
                atom_setlong(&atoms[1], (long long)(1 + r.below(3)));
            message(t, r.pick(src.buffers), gensym("sizeinsamps"), std::move(atoms));
            break;
        }
        case Remake: {
            const std::string name = r.pick(src.buffers);
            // The free must be pushed before the make: both carry time t and the stable sort keeps
            // their order, so the old buffer~ goes before its namesake is made.
            free_at(t, name);
            score.buffers.push_back({name, src.files.empty() ? "" : r.pick(src.files), d.origin, t});
            Event e;
            e.time = t;
            e.kind = Event::Kind::MakeBuffer;
            e.decl = score.buffers.size() - 1;
            e.target = name;
            push(std::move(e));
            break;
        }
        case Set: {
            t_atom name;
            atom_setsym(&name, gensym(r.pick(src.names).c_str()));
            message(t, d.id, gensym("set"), {name});
            break;
        }
        case Container: {
            // A copy, because the push_back below may reallocate score.objects; it keeps the id
            // and arguments, so the new container answers to the same names.
            ObjectDecl o = score.objects[r.pick(src.containers)];
            free_at(t, o.id);
            o.time = t;
            o.origin = d.origin;
            score.objects.push_back(o);
            Event e;
            e.time = t;
            e.kind = Event::Kind::MakeObject;
            e.decl = score.objects.size() - 1;
            e.target = o.id;
            push(std::move(e));
            break;
        }
        case Restart:
            dsp_on(t);
            break;
        case Pause: {
            Event e;
            e.time = t;
            e.kind = Event::Kind::DspOff;
            push(std::move(e));
            // The restart comes 5 to 65 ms later, capped at the end: a pause at 990 with an end of
            // 1000 resumes between 995 and 1000. Events drawn afterwards may still fall inside the
            // pause.
            dsp_on(std::min(to, t + 5 + r.unit() * 60)); // DSP comes back before the storm ends
            break;
        }
        }
    }
    std::stable_sort(score.events.begin(), score.events.end(),
                     [](const Event &x, const Event &y) { return x.time < y.time; });
}

} // namespace qlnhost
