// Opening parameter and breakpoint files relative to the QLNPARAMS directory, and the small
// path and stream tests that go with it.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>

#include "qln/foundations/qln_namespace.h"

namespace qln_io {
using fstream_in = std::ifstream;
}

QLN_BEGIN_NAMESPACE

// Opens a parameter file for reading ("rb" when binary, else "r"): a relative name is looked
// up under $QLNPARAMS when that is set and not empty. Null for a null name; an empty name or a file that
// cannot be opened stops the engine (KernelExit -42). The caller closes the stream.
std::FILE* openParamFile(char const* name, bool binary);

// The same lookup for a C++ stream: a null or empty name leaves the stream alone; a file that
// cannot be opened stops the engine.
void openParamFile(char const* name, qln_io::fstream_in& stream, bool binary);

// The path openParamFile tries for a name: $QLNPARAMS + "/" + name for a relative name when
// the variable is set and not empty, else the name itself ("" for a null name).
std::string paramFilePath(char const* name);

// True for "./…", "../…", a leading "/" or "\", or a drive letter ("C:…").
bool is_full_path(std::string const& path);

// True when the stream reads from a pipe, or when its status cannot be read.
bool file_is_pipe(std::FILE* stream);

QLN_END_NAMESPACE
