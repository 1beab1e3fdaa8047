// The host's score: what to load and create, which messages to send at which logical time,
// where each object's signal goes, and when to stop; read from a file or from options.
#pragma once

#include "max/max_api.h"

#include <limits>
#include <string>
#include <vector>

namespace qlnhost {

struct BufferDecl {
    std::string name;
    std::string file; // empty: an empty buffer~
    std::string origin;
    double time = 0;  // ms; above 0: made while the run goes on
};

struct ObjectDecl {
    std::string id;
    std::string classname;
    std::vector<t_atom> args;
    std::string origin;
    double time = 0;
    bool in_pfft = false; // made by its pfft~ line
};

// pfft~ around one object: id names the object; per hop it windows the buffer~'s first
// channel (Hann), transforms it and feeds the object's inlets ("real", "imag", "amp", or "-"
// for an unconnected inlet); an output of id gets one value per frame.
struct PfftDecl {
    std::string id;
    int fftsize = 1024;
    int overlap = 4;
    std::string buffer;
    std::string classname;
    std::vector<std::string> feeds;
    std::string origin;
};

struct OutputDecl {
    std::string id;
    std::string file;
    std::string origin;
};

// A storm on one object (multi-threaded runs): random messages and attribute values of its
// class, its sources replaced, resized, deleted and remade, `set` between them, containers
// deleted and remade, DSP restarted at other rates and vector sizes; the same for one seed.
struct StormDecl {
    std::string id;
    unsigned long long seed = 0;
    double from = 0;                                       // ms
    double to = std::numeric_limits<double>::quiet_NaN();  // ms; NaN: the run's "until"
    double every = 50;                                     // mean time between two events, ms
    std::vector<double> rates{44100, 48000, 96000};        // of the DSP restarts
    std::vector<long> vectors{32, 64, 128, 256, 512, 1024};
    std::vector<std::string> skip;                         // selectors never sent
    std::vector<std::string> only;                         // if given, the only ones sent
    std::string origin;
};

struct Event {
    // Message: from the main thread; Interrupt: from the scheduler (at interrupt level);
    // Free: the object is deleted; DspOn, DspOff: DSP is (re)started or stopped; MakeBuffer,
    // MakeObject: buffers[decl] or objects[decl] is made; Mute, Unmute: a signal object's
    // disabled flag is set or cleared, as a patcher's mute does.
    enum class Kind { Message, Interrupt, Free, DspOn, DspOff, MakeBuffer, MakeObject, Mute, Unmute };
    double time = 0; // ms
    Kind kind = Kind::Message;
    std::string target;
    t_symbol *selector = nullptr;
    std::vector<t_atom> atoms;
    double samplerate = 0; // DspOn: 0 keeps the rate in force
    long vectorsize = 0;   // DspOn: 0 keeps the vector size in force
    size_t decl = 0;       // MakeBuffer, MakeObject
    std::string origin;
};

struct Score {
    double samplerate = 44100;
    long vectorsize = 64;
    std::vector<std::string> external_folders;
    std::vector<std::string> search_folders;
    std::vector<BufferDecl> buffers;
    std::vector<ObjectDecl> objects;
    std::vector<OutputDecl> outputs;
    std::vector<PfftDecl> pffts;
    bool bits32 = false; // the 32-bit MSP chain ("dsp" methods) in place of the 64-bit one
    std::vector<Event> events; // in time order once finish() has run
    std::vector<StormDecl> storms; // made into events by the host, which knows the classes
    double until = std::numeric_limits<double>::quiet_NaN(); // ms
    std::string marker_id;
    t_symbol *marker = nullptr;
    std::string marker_origin;

    // Reads one line; on a fault appends a message naming origin and returns false.
    bool add_line(const std::string &line, const std::string &origin, std::vector<std::string> &errors);
    // Reads a score file line by line; relative names in it are found beside it.
    bool add_file(const std::string &path, std::vector<std::string> &errors);
    // Sorts the events by time (stable: lines at one time keep their order) and checks that
    // the run has an end.
    bool finish(std::vector<std::string> &errors);

    bool has_id(const std::string &id) const;

private:
    std::string base_dir_; // folder of the score file being read; empty for options
    std::string resolve(const std::string &name) const;
    bool add_atoms(const std::vector<t_atom> &a, const std::string &origin, double time,
                   std::vector<std::string> &errors);
    bool add_storm(const std::vector<t_atom> &a, const std::string &origin, std::vector<std::string> &errors);
};

// Splits a line into atoms as a message box does: integers, floats, symbols; double quotes
// make one symbol of their text; '#' starts a comment outside quotes.
bool tokenize(const std::string &line, std::vector<t_atom> &atoms, std::string &error);

} // namespace qlnhost
