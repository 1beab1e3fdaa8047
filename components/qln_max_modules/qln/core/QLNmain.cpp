// The main routine: pre-scan, instance, parser and check, catalogue, chain construction,
// thread parts and workers; library and program modes; failures turned into the engine's
// errors, with the instance stopped and released on every path that does not return it.
#include "qln/core/QLNmain.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <system_error>

#include "lorvek/lorvek_error.h"
#include "qln/core/ChannelChains.h"
#include "qln/core/ExePath.h"
#include "qln/core/Globals.h"
#include "qln/core/Module_Patch.h"
#include "qln/core/QLNFloatingPointMode.h"
#include "qln/core/QLNLibrary.h"
#include "qln/foundations/ErrorFile.h"
#include "qln/foundations/QLNCallbacks.h"
#include "qln/foundations/QLNMessages.h"
#include "qln/foundations/dtime.h"
#include "qln/modules/module/show_version.h"
#include "qln/parser/checkpar.h"
#include "qln/parser/leccmd.h"
#include "qln/parser/leccmd_initverb.h"

QLN_BEGIN_NAMESPACE

namespace {

bool quiet() { return qln_internal::l_quiet.load() != 0; }

void progress(P_handle* instance, char const* text) {
  if (!quiet() && gQLNCallbacks.setprogressstring) gQLNCallbacks.setprogressstring(instance, text);
}

void exitWith(int code) {
  if (gQLNCallbacks.exitqln) gQLNCallbacks.exitqln(code);
}

// The directory of the shared object (or program) that holds the engine. A host loads the
// engine from anywhere; its argv[0] names no program, and the working directory is not
// where the catalogue is.
std::string engineDirectory() {
  std::string path;
  Dl_info info;
  if (::dladdr(reinterpret_cast<void*>(&engineDirectory), &info) != 0 && info.dli_fname) path = info.dli_fname;
  if (path.empty() || path[0] != '/') {
    // The main program may be reported by the name it was started with.
    char exe[PATH_MAX];
    ssize_t const n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    path = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
  }
  std::size_t const last = path.find_last_of('/');
  return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

std::string commandLine(int argc, char const* const* argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    char const* const a = argv[i] ? argv[i] : "";
    bool const blank = std::strchr(a, ' ') != nullptr;
    if (blank) line += '"';
    line += a;
    if (blank) line += '"';
    line += ' ';
  }
  return line;
}

}  // namespace

Globals* QLNmain(int argc, char const* const* argv, bool autonomousMode, void*, int, char const*) {
  initLibrary(autonomousMode);
  qln_internal::QLNFloatingPointMode const guard("QLNmain(int argc, const char* const* argv,bool autonomousMode)");
  std::string dir;
  if (autonomousMode)
    getExePath(argc > 0 ? argv[0] : nullptr, dir);
  else
    dir = engineDirectory();

  int exitCode = 0;
  double start = 0.0;
  Globals* instance = nullptr;
  try {
    bool help = false;
    for (int i = 1; i < argc; ++i)
      if (argv[i] && std::strncmp(argv[i], "-h", 2) == 0) help = true;
    start = dtime();
    instance = new Globals;
    // A library instance is driven through the interface: the output buffer is prepared and
    // the chain is kept in one part while a memory input is fed by the host.
    instance->mInterfaceMode = !autonomousMode;

    bool const infoOnly = isInfoOnlyCall(argc, argv);
    if (!infoOnly) {
      leccmd_initverb(argc, argv);
      if (!help) progress(instance, "Initializing...");
    }
    LoadMessages(dir, "english");
    instance->mCommandLine = commandLine(argc, argv);

    if (leccmd(argc, argv, instance, infoOnly)) {
      progress(instance, LookupMessage("qln:terminate"));
      // A library instance leaves the error stream alone: another instance may have set it.
      if (autonomousMode) set_errorfile("stderr");
      release_instance(instance);
      exitWith(0);
      return nullptr;
    }
    if (instance->flag.mVerbose) {
      ComplexMessage("%s\n", instance->mCommandLine.c_str());
      show_version();
      ComplexParamMess("executable dir : %s ", dir.c_str());
      ComplexParamMess("sse support  : %d simple %d", instance->mSseSupport, instance->mSseSimple);
      ComplexParamMess("sse2 support : %d simple %d", instance->mSse2Support, instance->mSse2Simple);
      ComplexParamMess("num thread limit  : %d ", instance->mParams.mNumThreadLimit);
    }
    checkpar(instance);
    if (instance->mNumChannels == 0) instance->mNumChannels = 1;

    build_channel_patches(instance);

    progress(instance, LookupMessage("qln:processing"));
    if (!P_handle::prepareThreads(instance)) throw InternalError("<<QLNmain::>>\n", "Thread creation failed\n", -1);
    startThreadParts(instance->mParts);
    if (instance->mInputActive[0] || instance->mInputActive[1] || instance->mInterfaceMode || !autonomousMode)
      return instance;
    instance->mParts[0].run(-1);
  } catch (QLNError const& e) {
    if (!autonomousMode) {
      release_instance(instance);
      throw;
    }
    exitCode = e.getCode();
    if (!quiet()) std::fprintf(errfile, "%s\n", e.what());
  } catch (lorvek::error const& e) {
    if (!autonomousMode) {
      release_instance(instance);
      throw QLNError("Quillon::lorvek::error caught \n", nullptr, eQLNError, -1);
    }
    exitCode = -1;
    if (!quiet()) std::fprintf(errfile, "lorvek::error <%s> \n", e.what());
  } catch (std::exception const& e) {
    if (!autonomousMode) {
      release_instance(instance);
      throw QLNError("Quillon::Unknown std::exception caught  \n", nullptr, eQLNError, -1);
    }
    exitCode = -1;
    if (!quiet()) std::fprintf(errfile, "std::exception caught <%s> \n", e.what());
  } catch (...) {
    if (!autonomousMode) {
      release_instance(instance);
      throw QLNError("Quillon::Unknown Internal Error  \n", nullptr, eQLNError, -1);
    }
    exitCode = -1;
    if (!quiet()) std::fprintf(errfile, "unknown exception caught <...> \n");
  }

  // Program mode: after the run or a printed error.
  if (instance && exitCode == 0) {
    if (instance->mOcanal[0].mNormMode != 0)
      progress(instance, LookupMessage("qln:normalizing"));
    else if (instance->mOcanal[0].mInPlace)
      progress(instance, LookupMessage("qln:updatingoutput"));
    release_instance(instance);
    ComplexMessage(LookupMessage("qln:totaltime"), static_cast<double>(static_cast<float>(dtime() - start)));
  }
  release_instance(instance);
  progress(nullptr, LookupMessage("qln:terminate"));
  set_errorfile("stderr");
  exitWith(exitCode);
  return nullptr;
}

QLN_END_NAMESPACE
