// The two ready-made callback sets: the program set (prints, may end the process) and the
// library set (for hosts: stores progress in the handle, turns errors into KernelExit).
#pragma once

#include <cstdarg>

#include "qln/foundations/QLNCallbacks.h"

QLN_BEGIN_NAMESPACE

// Program set: everything goes to errfile; panic throws KernelExit(-1); exit ends the process.
void prg_stdcbk_reportmessage(char const* format, va_list args);
[[noreturn]] void prg_stdcbk_panic(char const* text);
void prg_stdcbk_setprogressstring(P_handle* handle, char const* text);
// `info`, when not null, is the input channel's clock (Module_Horloge).
void prg_stdcbk_reportprogress(P_handle* handle, double start, double duration, double current, void* info);
void prg_stdcbk_closeprogress(P_handle* handle);
[[noreturn]] void prg_stdcbk_exitqln(int code);

// Library set: errors and panics become KernelExit(-1, text), progress is stored in the
// handle, close-progress and exit do nothing.
void so_stdcbk_reportmessage(char const* format, va_list args);
[[noreturn]] void so_stdcbk_reporterror(char const* format, va_list args);
[[noreturn]] void so_stdcbk_panic(char const* text);
void so_stdcbk_setprogressstring(P_handle* handle, char const* text);
void so_stdcbk_reportprogress(P_handle* handle, double start, double duration, double current, void* info);
void so_stdcbk_closeprogress(P_handle* handle);
void so_stdcbk_exitqln(int code);

QLN_END_NAMESPACE
