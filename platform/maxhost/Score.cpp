// Reading score lines and host options into the score, with a message naming the line for
// every fault.
#include "Score.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <fstream>

namespace qlnhost {
namespace {

// Turns lines of text into the declarations, timed events and end conditions of a run. A line is
// split into atoms, its first word picks a branch, and that branch checks everything before it
// stores anything, so a rejected line adds a message and leaves the score as it was. A name has to
// be declared above the line that uses it, but events may be written in any time order. finish
// comes last: it sorts the events and checks that the run can end.
bool number(const t_atom &a) { return a.a_type == A_LONG || a.a_type == A_FLOAT; }

// Serves the messages and also the storm's skip and only lists, so a number there is kept as its
// spelling: 5 as "5", 0.5 as "0.500000".
std::string text(const t_atom &a)
{
    if (a.a_type == A_SYM)
        return a.a_w.w_sym->s_name;
    if (a.a_type == A_LONG)
        return std::to_string(a.a_w.w_long);
    return std::to_string(a.a_w.w_float);
}

// "a/b.txt" gives "a". A bare file name gives ".", not an empty string, because resolve takes an
// empty base to mean that there is no folder to put in front.
std::string directory_of(const std::string &path)
{
    auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Only the text after the last dot counts, whatever its case: "Mix.WAV" passes, "mix.wav.txt" does
// not.
bool sound_file_name(const std::string &f)
{
    auto dot = f.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string ext = f.substr(dot + 1);
    // The lambda takes an unsigned char because tolower is undefined for negative values, which
    // bytes above 127 would be where char is signed.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == "wav" || ext == "aif" || ext == "aiff" || ext == "flac";
}

// The messages below spell these two limits out as text, so a change here has to be carried over
// to them.
constexpr double kMaxRate = 768000;
constexpr long kMaxVector = 8192;

} // namespace

// The spelling decides the type: 64 becomes a long, 64.0 or 1e3 a float, 64x a symbol. Quoted text
// becomes a symbol even when it looks like a number, and may hold spaces.
bool tokenize(const std::string &line, std::vector<t_atom> &atoms, std::string &error)
{
    atoms.clear();
    size_t i = 0, n = line.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (std::isspace(c)) {
            ++i;
            continue;
        }
        // Tested only where a word begins, so "a#b" stays one word, while "a #b" ends after "a".
        if (c == '#')
            break;
        t_atom a;
        if (c == '"') {
            size_t end = line.find('"', i + 1);
            if (end == std::string::npos) {
                error = "a quote is not closed";
                return false;
            }
            atom_setsym(&a, gensym(line.substr(i + 1, end - i - 1).c_str()));
            atoms.push_back(a);
            i = end + 1;
            continue;
        }
        size_t end = i;
        while (end < n && !std::isspace(static_cast<unsigned char>(line[end])))
            ++end;
        std::string word = line.substr(i, end - i);
        i = end;
        const char *s = word.c_str();
        char *stop = nullptr;
        // strtoll sets errno on overflow but does not clear it on success, so an old value would
        // spoil the test. An integer too large for it, such as 9223372036854775808, falls through
        // to strtod and becomes a float.
        errno = 0;
        long long l = std::strtoll(s, &stop, 10);
        if (*stop == '\0' && errno == 0) {
            atom_setlong(&a, l);
        } else {
            errno = 0;
            double d = std::strtod(s, &stop);
            // decimal numbers only: "inf", "nan" and hexadecimal spellings stay symbols
            bool digits = std::any_of(word.begin(), word.end(), [](unsigned char ch) { return std::isdigit(ch); }) &&
                          word.find_first_of("xX") == std::string::npos;
            // A number beyond the range of double, such as 1e999, sets errno and so stays a
            // symbol.
            if (*stop == '\0' && errno == 0 && digits && std::isfinite(d))
                atom_setfloat(&a, d);
            else
                atom_setsym(&a, gensym(s));
        }
        atoms.push_back(a);
    }
    return true;
}

// base_dir_ is set while add_file reads, so relative names in a score file count from that file's
// folder. With no base, names stay as given.
std::string Score::resolve(const std::string &name) const
{
    if (base_dir_.empty() || name.empty() || name[0] == '/')
        return name;
    return base_dir_ + "/" + name;
}

// Objects and buffers share one set of names. A pfft is found too, since its line also adds an
// entry to objects.
bool Score::has_id(const std::string &id) const
{
    for (const auto &o : objects)
        if (o.id == id)
            return true;
    for (const auto &b : buffers)
        if (b.name == id)
            return true;
    return false;
}

bool Score::add_line(const std::string &line, const std::string &origin, std::vector<std::string> &errors)
{
    auto fail = [&](const std::string &why) {
        errors.push_back(origin + ": " + why);
        return false;
    };
    std::vector<t_atom> a;
    std::string why;
    if (!tokenize(line, a, why))
        return fail(why);
    // Time 0 marks what the line declares as made at the start; only "at" lines pass a later time,
    // through add_atoms calling itself.
    return add_atoms(a, origin, 0, errors);
}

bool Score::add_atoms(const std::vector<t_atom> &a, const std::string &origin, double time,
                      std::vector<std::string> &errors)
{
    auto fail = [&](const std::string &why) {
        errors.push_back(origin + ": " + why);
        return false;
    };
    // Blank lines and lines with only a comment have no atoms and count as done.
    if (a.empty())
        return true;
    if (a[0].a_type != A_SYM)
        return fail("a line starts with a keyword, not \"" + text(a[0]) + "\"");
    const std::string key = a[0].a_w.w_sym->s_name;
    auto sym_at = [&](size_t k) { return k < a.size() && a[k].a_type == A_SYM; };
    auto usage = [&](const char *form) { return fail(std::string("usage: ") + form); };

    if (key == "dsp") {
        if (a.size() != 3 || !number(a[1]) || a[2].a_type != A_LONG)
            return usage("dsp <sample rate> <vector size>");
        double sr = atom_getfloat(&a[1]);
        long vs = long(a[2].a_w.w_long);
        // Written as a negated range so that NaN, for which every comparison is false, is refused
        // as well.
        if (!(sr >= 1 && sr <= kMaxRate))
            return fail("sample rate " + text(a[1]) + " is outside 1 .. 768000");
        if (vs < 1 || vs > kMaxVector)
            return fail("vector size " + text(a[2]) + " is outside 1 .. 8192");
        samplerate = sr;
        vectorsize = vs;
        return true;
    }
    if (key == "externals") {
        if (a.size() != 2 || !sym_at(1))
            return usage("externals <folder>");
        external_folders.push_back(resolve(a[1].a_w.w_sym->s_name));
        return true;
    }
    if (key == "buffer") {
        if (a.size() < 2 || a.size() > 3 || !sym_at(1) || (a.size() == 3 && !sym_at(2)))
            return usage("buffer <name> [<sound file>]");
        std::string name = a[1].a_w.w_sym->s_name;
        if (has_id(name))
            return fail("the name \"" + name + "\" is used twice");
        buffers.push_back({name, a.size() == 3 ? resolve(a[2].a_w.w_sym->s_name) : "", origin, time});
        // A buffer with time 0 needs no event. For a later one the event keeps the index of the
        // entry just added, so declarations must stay in their order and may not be removed.
        if (time > 0) {
            Event e;
            e.time = time;
            e.kind = Event::Kind::MakeBuffer;
            e.decl = buffers.size() - 1;
            e.target = name;
            e.origin = origin;
            events.push_back(std::move(e));
        }
        return true;
    }
    if (key == "object") {
        if (a.size() < 3 || !sym_at(1) || !sym_at(2))
            return usage("object <id> <class> [<arguments>] [@<attribute> <values>]");
        std::string id = a[1].a_w.w_sym->s_name;
        if (has_id(id))
            return fail("the name \"" + id + "\" is used twice");
        // Everything after the class is kept as it stands, attributes included; nothing here
        // checks them.
        objects.push_back({id, a[2].a_w.w_sym->s_name, std::vector<t_atom>(a.begin() + 3, a.end()), origin, time});
        if (time > 0) {
            Event e;
            e.time = time;
            e.kind = Event::Kind::MakeObject;
            e.decl = objects.size() - 1;
            e.target = id;
            e.origin = origin;
            events.push_back(std::move(e));
        }
        return true;
    }
    if (key == "chain") {
        if (a.size() != 2 || a[1].a_type != A_LONG || (a[1].a_w.w_long != 32 && a[1].a_w.w_long != 64))
            return usage("chain 32|64");
        bits32 = a[1].a_w.w_long == 32;
        return true;
    }
    if (key == "pfft") {
        const char *form = "pfft <id> <fft size> <overlap> <buffer> <class> [real|imag|amp|- ...]";
        if (a.size() < 6 || !sym_at(1) || a[2].a_type != A_LONG || a[3].a_type != A_LONG || !sym_at(4) || !sym_at(5))
            return usage(form);
        PfftDecl d;
        d.id = a[1].a_w.w_sym->s_name;
        const long long n = a[2].a_w.w_long, ov = a[3].a_w.w_long;
        // The range is checked on the long long before the cast to int below, so a huge number
        // cannot wrap round to a valid size.
        if (n < 4 || n > 65536 || (n & (n - 1)) != 0)
            return fail("FFT size " + text(a[2]) + " is not a power of two in 4 .. 65536");
        if (ov < 1 || ov > n)
            return fail("overlap " + text(a[3]) + " is outside 1 .. the FFT size");
        d.fftsize = int(n);
        d.overlap = int(ov);
        d.buffer = a[4].a_w.w_sym->s_name;
        d.classname = a[5].a_w.w_sym->s_name;
        bool buffer_known = false;
        // A buffer~ that is made during the run does not count, even if its line stands above.
        for (const auto &b : buffers)
            buffer_known |= b.name == d.buffer && !(b.time > 0);
        if (!buffer_known)
            return fail("no buffer~ \"" + d.buffer + "\" made at the start above this line");
        if (has_id(d.id))
            return fail("the name \"" + d.id + "\" is used twice");
        for (size_t i = 6; i < a.size(); ++i) {
            // An atom that is not a symbol turns into an empty string, which matches none of the
            // words and ends in the usage message.
            const std::string f = sym_at(i) ? a[i].a_w.w_sym->s_name : "";
            if (f != "real" && f != "imag" && f != "amp" && f != "-")
                return usage(form);
            // "-" is stored like the others to hold its place: "real - amp" gives three entries,
            // with amp still third.
            d.feeds.push_back(f);
        }
        d.origin = origin;
        // the object is also known by its id, for messages and outputs
        objects.push_back({d.id, d.classname, {}, origin, 0, true});
        pffts.push_back(std::move(d));
        return true;
    }
    if (key == "output") {
        if (a.size() != 3 || !sym_at(1) || !sym_at(2))
            return usage("output <id> <sound file>");
        std::string id = a[1].a_w.w_sym->s_name, file = a[2].a_w.w_sym->s_name;
        if (!has_id(id))
            return fail("no object \"" + id + "\" above this line");
        for (const auto &o : objects)
            if (o.id == id && o.time > 0)
                return fail("\"" + id + "\" is made during the run; outputs are for objects made at the start");
        if (!sound_file_name(file))
            return fail("\"" + file + "\" does not end in .wav, .aif, .aiff or .flac");
        for (const auto &o : outputs)
            if (o.id == id)
                return fail("the output of \"" + id + "\" is given twice");
        outputs.push_back({id, resolve(file), origin});
        return true;
    }
    if (key == "at") {
        const char *form = "at <ms> <id> <message> [<arguments>]  or  at <ms> scheduler <id> <message> "
                           "[<arguments>]  or  at <ms> free <id>  or  at <ms> dsp on [<rate> <vector>]  or  "
                           "at <ms> dsp off  or  at <ms> mute|unmute <id>  or  at <ms> buffer ...  or  "
                           "at <ms> object ...";
        // The shortest forms, such as "at 100 free osc", have four atoms, so a[2] and a[3] can be
        // read in all the branches below.
        if (a.size() < 4 || !number(a[1]) || !sym_at(2) || !sym_at(3))
            return usage(form);
        double t = atom_getfloat(&a[1]);
        if (!(t >= 0) || !std::isfinite(t))
            return fail("time " + text(a[1]) + " is not a time in ms from 0 on");
        Event e;
        e.time = t;
        e.origin = origin;
        // The words buffer, object, dsp, free, mute, unmute and scheduler are matched before ids.
        // An object with such a name cannot be the target of a plain message here, though
        // "scheduler" followed by its id still reaches it.
        const std::string what = a[2].a_w.w_sym->s_name, word = a[3].a_w.w_sym->s_name;
        if (what == "buffer" || what == "object") {
            // Time 0 means made at the start, so a declaration with it would get no event; the
            // plain form is asked for instead.
            if (!(t > 0))
                return fail("give the " + what + " without \"at 0\": it is then made at the start");
            // The rest of the line is read as a declaration of its own: "at 500 buffer b" comes
            // back in as "buffer b" with time 500, and that branch adds the event.
            return add_atoms(std::vector<t_atom>(a.begin() + 2, a.end()), origin, t, errors);
        }
        if (what == "dsp") {
            if (word == "off" && a.size() == 4) {
                e.kind = Event::Kind::DspOff;
            } else if (word == "on" && (a.size() == 4 || (a.size() == 6 && number(a[4]) && a[5].a_type == A_LONG))) {
                e.kind = Event::Kind::DspOn;
                // Without the two figures, the event keeps the rate and vector size it was
                // constructed with.
                if (a.size() == 6) {
                    e.samplerate = atom_getfloat(&a[4]);
                    e.vectorsize = long(a[5].a_w.w_long);
                    if (!(e.samplerate >= 1 && e.samplerate <= kMaxRate))
                        return fail("sample rate " + text(a[4]) + " is outside 1 .. 768000");
                    if (e.vectorsize < 1 || e.vectorsize > kMaxVector)
                        return fail("vector size " + text(a[5]) + " is outside 1 .. 8192");
                }
            } else {
                return usage(form);
            }
            events.push_back(std::move(e));
            return true;
        }
        std::string target = what;
        if (what == "free" || what == "mute" || what == "unmute") {
            if (a.size() != 4)
                return usage(form);
            e.kind = what == "free" ? Event::Kind::Free : what == "mute" ? Event::Kind::Mute : Event::Kind::Unmute;
            target = word;
        } else if (what == "scheduler") {
            // The extra word shifts everything by one: in "at 10 scheduler osc set 1" the target
            // is a[3], the selector a[4] and the arguments start at a[5]. In "at 10 osc set 1" the
            // selector is a[3] and they start at a[4].
            if (a.size() < 5 || !sym_at(4))
                return usage(form);
            e.kind = Event::Kind::Interrupt;
            target = word;
            e.selector = a[4].a_w.w_sym;
            e.atoms.assign(a.begin() + 5, a.end());
        } else {
            e.selector = a[3].a_w.w_sym;
            e.atoms.assign(a.begin() + 4, a.end());
        }
        if (!has_id(target))
            return fail("no object \"" + target + "\" above this line");
        e.target = target;
        events.push_back(std::move(e));
        return true;
    }
    if (key == "storm")
        return add_storm(a, origin, errors);
    if (key == "until") {
        // The two forms fill separate fields, so a score may give both. A second line of the same
        // form replaces the first.
        if (a.size() == 2 && number(a[1])) {
            double t = atom_getfloat(&a[1]);
            if (!(t > 0) || !std::isfinite(t))
                return fail("stop time " + text(a[1]) + " is not above 0 ms");
            until = t;
            return true;
        }
        if (a.size() == 3 && sym_at(1) && sym_at(2)) {
            std::string id = a[1].a_w.w_sym->s_name;
            if (!has_id(id))
                return fail("no object \"" + id + "\" above this line");
            marker_id = id;
            marker = a[2].a_w.w_sym;
            marker_origin = origin;
            return true;
        }
        return usage("until <ms>  or  until <id> <message>");
    }
    return fail("unknown keyword \"" + key + "\"");
}

// Options are a key and the values up to the next key, in any order: "rates 44100 48000 every 5"
// gives rates two values and every one. A repeated rates or vectors replaces the earlier list,
// while a repeated skip or only adds to it.
bool Score::add_storm(const std::vector<t_atom> &a, const std::string &origin, std::vector<std::string> &errors)
{
    auto fail = [&](const std::string &why) {
        errors.push_back(origin + ": " + why);
        return false;
    };
    const char *form = "storm <id> <seed> [from <ms>] [to <ms>] [every <ms>] [rates <hz>...] "
                       "[vectors <n>...] [skip <message>...] [only <message>...]";
    if (a.size() < 3 || a[1].a_type != A_SYM || a[2].a_type != A_LONG || a[2].a_w.w_long < 0)
        return fail(std::string("usage: ") + form);
    StormDecl d;
    d.id = a[1].a_w.w_sym->s_name;
    d.seed = static_cast<unsigned long long>(a[2].a_w.w_long);
    d.origin = origin;
    if (!has_id(d.id))
        return fail("no object \"" + d.id + "\" above this line");
    // Quotes are gone by now, so a message called "from" or "to" cannot be listed under skip or
    // only: it would start a new option.
    auto is_key = [](const t_atom &x) {
        static const char *keys[] = {"from", "to", "every", "rates", "vectors", "skip", "only"};
        return x.a_type == A_SYM && std::any_of(std::begin(keys), std::end(keys), [&](const char *k) {
                   return std::strcmp(x.a_w.w_sym->s_name, k) == 0;
               });
    };
    for (size_t k = 3; k < a.size();) {
        if (!is_key(a[k]))
            return fail("\"" + text(a[k]) + "\" is not one of from, to, every, rates, vectors, skip, only");
        const std::string key = a[k].a_w.w_sym->s_name;
        size_t end = k + 1; // the values run to the next key
        while (end < a.size() && !is_key(a[end]))
            ++end;
        const size_t count = end - k - 1;
        auto one_time = [&](double &out, bool above_zero) {
            if (count != 1 || !number(a[k + 1]))
                return fail(key + " takes one time in ms");
            double t = atom_getfloat(&a[k + 1]);
            if (!std::isfinite(t) || t < 0 || (above_zero && !(t > 0)))
                return fail(key + " " + text(a[k + 1]) + " is not a time in ms" + (above_zero ? " above 0" : ""));
            out = t;
            return true;
        };
        if (key == "from" || key == "to" || key == "every") {
            // A storm may start at 0, but an end or an interval of 0 is refused.
            if (!one_time(key == "from" ? d.from : key == "to" ? d.to : d.every, key != "from"))
                return false;
        } else if (key == "rates") {
            if (count == 0)
                return fail("rates takes one sample rate or more");
            // A given list replaces the one the declaration began with instead of adding to it.
            d.rates.clear();
            for (size_t i = k + 1; i < end; ++i) {
                // Anything but a number becomes 0, which fails the range check and gets the same
                // message.
                double sr = number(a[i]) ? atom_getfloat(&a[i]) : 0;
                if (!(sr >= 1 && sr <= kMaxRate))
                    return fail("sample rate " + text(a[i]) + " is outside 1 .. 768000");
                d.rates.push_back(sr);
            }
        } else if (key == "vectors") {
            if (count == 0)
                return fail("vectors takes one vector size or more");
            d.vectors.clear();
            for (size_t i = k + 1; i < end; ++i) {
                if (a[i].a_type != A_LONG || a[i].a_w.w_long < 1 || a[i].a_w.w_long > kMaxVector)
                    return fail("vector size " + text(a[i]) + " is outside 1 .. 8192");
                d.vectors.push_back(long(a[i].a_w.w_long));
            }
        } else {
            // Unlike rates and vectors, these two accept an empty list.
            for (size_t i = k + 1; i < end; ++i)
                (key == "skip" ? d.skip : d.only).push_back(text(a[i]));
        }
        // end is at least k + 1, so the loop moves on even when a key has no values.
        k = end;
    }
    // NaN means that no end was given, which finish looks at once the whole score is known. An end
    // equal to the start is refused too.
    if (!std::isnan(d.to) && !(d.to > d.from))
        return fail("the storm ends (to " + std::to_string(d.to) + ") before it starts");
    storms.push_back(std::move(d));
    return true;
}

bool Score::add_file(const std::string &path, std::vector<std::string> &errors)
{
    std::ifstream in(path);
    if (!in) {
        errors.push_back(path + ": cannot be read");
        return false;
    }
    // The folder stays in search_folders after the file is read, while base_dir_ holds only until
    // the end of this call.
    search_folders.push_back(directory_of(path));
    base_dir_ = directory_of(path);
    std::string line;
    int number = 0;
    bool ok = true;
    while (std::getline(in, line)) {
        ++number;
        // &= calls add_line even after a failure, so one pass reports the faults of the whole
        // file.
        ok &= add_line(line, path + ":" + std::to_string(number), errors);
    }
    // getline stops in the same way at the end of the file and on a read error; bad() tells them
    // apart.
    if (in.bad()) {
        errors.push_back(path + ": read error after line " + std::to_string(number));
        ok = false;
    }
    base_dir_.clear();
    return ok;
}

bool Score::finish(std::vector<std::string> &errors)
{
    // The sort is stable, so events at the same time keep the order of their lines: an object made
    // at 500 comes before a message sent to it at 500 further down.
    std::stable_sort(events.begin(), events.end(), [](const Event &x, const Event &y) { return x.time < y.time; });
    if (std::isnan(until) && !marker) {
        errors.push_back("the score has no end: give \"until <ms>\" or \"until <id> <message>\"");
        return false;
    }
    // A storm needs an end known beforehand, its own or the score's. A marker is not enough, as
    // its time is not known until it comes.
    for (const StormDecl &d : storms)
        if (std::isnan(d.to) && std::isnan(until)) {
            errors.push_back(d.origin + ": give the storm an end (\"to <ms>\") or the score \"until <ms>\"");
            return false;
        }
    return true;
}

} // namespace qlnhost
