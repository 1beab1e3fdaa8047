// qlnhost: runs Max externals from a score file or from options, writes each object's signal
// outlets to a sound file and prints posts and outlet messages with their logical times.
#include "Host.h"

#include <climits>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

// Command-line front end that gathers options and an optional score file into one Score, runs it
// in a Host and prints a summary. Most options are not applied while parsed: they become score
// lines, which go through add_line after the file has been read. Faults from the file, the option
// lines and the final check collect in one list, and a single entry ends the program before a Host
// is made. The exit status is 2 for bad usage or a faulty score, 1 when the run reports failure
// and 0 otherwise.
const char *kUsage =
    "usage: qlnhost [options] [score file]\n"
    "  -x DIR          folder of externals (<class>.so); default: the externals folder of the build\n"
    "  -r HZ           DSP sample rate (44100)\n"
    "  -n N            vector size (64)\n"
    "  -b NAME=FILE    a buffer~ NAME read from a sound file\n"
    "  -c 'ID CLASS [ARGS] [@ATTR VALUES]'   create an object\n"
    "  -m 'MS ID MESSAGE [ARGS]'             send a message at a logical time (ms)\n"
    "  -o ID=FILE      write ID's signal outlets to a .wav, .aif or .flac file\n"
    "  -t MS           stop at this logical time (with -u: at the latest)\n"
    "  -u 'ID MESSAGE' stop when ID sends MESSAGE\n"
    "  -T              main thread, scheduler and audio in threads of their own\n"
    "  -S 'ID SEED [KEYS]'  a storm of random messages, source changes and DSP restarts on ID\n"
    "Score lines: dsp RATE VECTOR | externals DIR | buffer NAME [FILE] | object ID CLASS ARGS |\n"
    "  output ID FILE | at MS ID MESSAGE ARGS | at MS scheduler ID MESSAGE ARGS | at MS free ID |\n"
    "  at MS mute|unmute ID | at MS dsp on [RATE VECTOR] | at MS dsp off | at MS buffer ... |\n"
    "  at MS object ... | until MS | until ID MESSAGE |\n"
    "  storm ID SEED [from MS] [to MS] [every MS] [rates HZ...] [vectors N...] [skip MESSAGE...]\n"
    "  [only MESSAGE...] | chain 32|64 |\n"
    "  pfft ID FFTSIZE OVERLAP BUFFER CLASS [real|imag|amp|- ...] (its output: a value a frame)\n";

// Follows the Linux link to the running binary, so the default externals folder does not depend on
// the current directory; if the link cannot be read, "." stands in.
std::string exe_dir()
{
    char buf[PATH_MAX];
    // readlink adds no terminating zero, so the string below is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    std::string p(buf, size_t(n));
    auto slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

// NAME=FILE into "NAME FILE", quoting the file so that blanks in it stay.
bool split_pair(const std::string &v, std::string &out)
{
    // Cuts at the first '=', so later ones stay in the file name: a=b=c.wav becomes a "b=c.wav". A
    // double quote is refused because it would end the quoted symbol early.
    auto eq = v.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == v.size() || v.find('"') != std::string::npos)
        return false;
    out = v.substr(0, eq) + " \"" + v.substr(eq + 1) + "\"";
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    qlnhost::Score score;
    std::vector<std::string> errors;
    std::vector<std::pair<std::string, std::string>> lines; // (line, origin) from options
    std::string rate, vector, score_file;
    bool threaded = false, externals_given = false, storm = false;
    int opt;
    while ((opt = ::getopt(argc, argv, "x:r:n:b:c:m:o:t:u:S:Th")) != -1) {
        // optarg is null for options without a value, such as -T, and a std::string must not be
        // built from null.
        std::string v = optarg ? optarg : "", origin = std::string("option -") + char(opt), line;
        auto pair_option = [&](const char *keyword, const char *form) {
            if (!split_pair(v, line))
                errors.push_back(origin + ": give " + form + ", not \"" + v + "\"");
            else
                lines.push_back({keyword + line, origin});
        };
        switch (opt) {
        case 'x': lines.push_back({"externals \"" + v + "\"", origin}); externals_given = true; break;
        // Rate and vector size are held back because a single dsp line carries both.
        case 'r': rate = v; break;
        case 'n': vector = v; break;
        case 'b': pair_option("buffer ", "NAME=FILE"); break;
        case 'c': lines.push_back({"object " + v, origin}); break;
        case 'm': lines.push_back({"at " + v, origin}); break;
        case 'o': pair_option("output ", "ID=FILE"); break;
        case 't': lines.push_back({"until " + v, origin}); break;
        case 'u': lines.push_back({"until " + v, origin}); break;
        case 'S': lines.push_back({"storm " + v, origin}); break;
        case 'T': threaded = true; break;
        case 'h': std::cout << kUsage; return 0;
        default: std::cerr << kUsage; return 2;
        }
    }
    if (optind + 1 < argc) {
        std::cerr << "qlnhost: one score file at most\n" << kUsage;
        return 2;
    }
    if (!externals_given)
        score.external_folders.push_back(exe_dir() + "/../externals");
    if (optind < argc)
        score.add_file(argv[optind], errors);
    // Comes after the file is read, so the value not given as an option is the one the score holds
    // by now: -n 128 on an untouched score gives "dsp 44100.000000 128". Inserted in front, it is
    // applied before the other option lines.
    if (!rate.empty() || !vector.empty())
        lines.insert(lines.begin(), {"dsp " + (rate.empty() ? std::to_string(score.samplerate) : rate) + " " +
                                         (vector.empty() ? std::to_string(score.vectorsize) : vector),
                                     "options -r/-n"});
    // The result is ignored on purpose: errors records each fault, and going on lets one run
    // report them all.
    for (const auto &l : lines)
        score.add_line(l.first, l.second, errors);
    if (errors.empty())
        score.finish(errors);
    // Has to be read before the score is moved into the host, after which its contents are
    // unspecified.
    storm = !score.storms.empty();
    if (!errors.empty()) {
        for (const auto &e : errors)
            std::cerr << "qlnhost: " << e << '\n';
        return 2;
    }
    qlnhost::HostOptions options;
    options.threaded = threaded;
    options.console = &std::cout;
    options.errors = &std::cerr;
    qlnhost::Host host(std::move(score), options);
    qlnhost::RunReport report = host.run();
    std::cout << "qlnhost: ran " << report.frames << " frames, to " << report.end_ms << " ms\n";
    if (storm) {
        const qlnmax::ProbeCounts &p = report.probe;
        std::cout << "qlnhost: inside perform routines: " << p.allocations() << " allocations, " << p.lock_waits()
                  << " lock waits" << (p.libc_wrapped ? "" : " (the stand-in's own calls only)") << "; "
                  << report.nonfinite << " output samples not finite\n";
    }
    return report.ok ? 0 : 1;
}
