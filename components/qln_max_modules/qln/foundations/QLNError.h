// The engine's exception family: every failure inside the engine is one of these, carrying
// a type code, a message text and an integer code that the entry points pass on.
#pragma once

#include <exception>
#include <string>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

enum ExceptionE {
  eKernelExit = 17,
  eParameterError = 19,
  eParameterFileError = 20,
  eOutOfMemory = 21,
  eLogicError = 32,
  eInternalError = 33,
  eQLNError = 48,
};

class QLNError : public std::exception {
 public:
  QLNError();
  QLNError(char const* part1, char const* part2, ExceptionE type, int code);
  QLNError(std::string const& text, ExceptionE type, int code);
  QLNError(QLNError const& other);
  QLNError& operator=(QLNError const&) = delete;
  ~QLNError() override;

  char const* what() const noexcept override;
  int getType() const { return mType; }
  int getCode() const { return mCode; }

  // A heap copy as a plain QLNError (not of the dynamic class), for carrying a failure
  // from a worker thread to the one that joins it. The caller deletes it.
  QLNError* clone() const;

 private:
  int mType;
  char* mMessage;
  int mCode;
};

class LogicError : public QLNError {
 public:
  LogicError(std::string const& text, ExceptionE type, int code) : QLNError(text, type, code) {}
  LogicError(LogicError const&) = default;
};

class InternalError : public LogicError {
 public:
  InternalError(std::string const& text, int code);
  InternalError(std::string const& where, std::string const& what, int code);
  InternalError(InternalError const&) = default;
};

class RunTimeError : public QLNError {
 public:
  RunTimeError(std::string const& text, ExceptionE type, int code) : QLNError(text, type, code) {}
  RunTimeError(RunTimeError const&) = default;
};

class ParameterError : public RunTimeError {
 public:
  ParameterError(std::string const& text, int code);
  ParameterError(std::string const& where, std::string const& what, int code);
  ParameterError(ParameterError const&) = default;
};

class KernelExit : public RunTimeError {
 public:
  KernelExit(int code, std::string const& text) : RunTimeError(text, eKernelExit, code) {}
  KernelExit(KernelExit const&) = default;
};

class ParameterFileError : public RunTimeError {
 public:
  ParameterFileError(std::string const& text, int code);
  ParameterFileError(std::string const& where, std::string const& what, int code);
  ParameterFileError(ParameterFileError const&) = default;
};

class OutOfMemory : public RunTimeError {
 public:
  explicit OutOfMemory(char const* text) : RunTimeError(text ? text : "", eOutOfMemory, -1) {}
  OutOfMemory(OutOfMemory const&) = default;
};

// The function shares its name with the class, so inside the namespace the class must be
// named `class KernelExit` (e.g. `catch (class KernelExit const&)`); `KernelExitError` is
// the same class under a name that is not hidden.
using KernelExitError = class KernelExit;

// Stops the engine at once: code 0 reports a premature termination with the catalogue's
// text, any other code throws silently. Never returns.
[[noreturn]] void KernelExit(int code);

QLN_END_NAMESPACE
