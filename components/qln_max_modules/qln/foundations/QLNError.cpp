// The engine's exception family: message forming and the prefixed constructors.

#include "qln/foundations/QLNError.h"

#include "qln/foundations/QLNMessageCatalogue.h"
#include "qln/foundations/QLNMessageOutput.h"

#include <cstdlib>
#include <cstring>
#include <new>

// Gives each exception its own heap copy of a message that is never null or empty. The prefixed
// constructors join their text into a string and hand it to the base constructor, which copies it
// into a malloc buffer that the destructor frees. Copying and cloning duplicate that buffer, so a
// clone can outlive its source. When one of these allocations fails, std::bad_alloc is thrown
// instead.
QLN_BEGIN_NAMESPACE

namespace {

char const kNoMessage[] = "QLNError  exception without error message\n";

// Uses malloc because the destructor releases the message with free; the extra byte takes the
// terminator along.
char* duplicate(char const* text) {
  size_t const n = std::strlen(text);
  char* copy = static_cast<char*>(std::malloc(n + 1));
  if (!copy) throw std::bad_alloc();
  std::memcpy(copy, text, n + 1);
  return copy;
}

// Joins the two parts with no separator; an empty result takes the default text.
char* formMessage(char const* part1, char const* part2) {
  size_t const n1 = part1 ? std::strlen(part1) : 0;
  size_t const n2 = part2 ? std::strlen(part2) : 0;
  // The default is copied too, since the destructor frees whatever the object holds.
  if (n1 + n2 == 0) return duplicate(kNoMessage);
  char* message = static_cast<char*>(std::malloc(n1 + n2 + 1));
  if (!message) throw std::bad_alloc();
  // The length tests also keep a null part away from memcpy.
  if (n1) std::memcpy(message, part1, n1);
  if (n2) std::memcpy(message + n1, part2, n2);
  message[n1 + n2] = '\0';
  return message;
}

// Nothing is put between the pieces: the parameter prefix, "<<ParameterHandler>>" and "bad" give
// "Quillon::Parameter Error::<<ParameterHandler>>bad".
std::string prefixed(char const* prefix, std::string const& where, std::string const& what) {
  std::string text(prefix);
  text += where;
  text += what;
  return text;
}

char const kInternalPrefix[] = "Quillon::InternalError::";
char const kParameterPrefix[] = "Quillon::Parameter Error::";
char const kParameterFilePrefix[] = "Quillon::ParameterFileError::";

}  // namespace

QLNError::QLNError() : mType(eQLNError), mMessage(duplicate(kNoMessage)), mCode(-1) {}

QLNError::QLNError(char const* part1, char const* part2, ExceptionE type, int code)
    : mType(type), mMessage(formMessage(part1, part2)), mCode(code) {}

QLNError::QLNError(std::string const& text, ExceptionE type, int code)
    : mType(type), mMessage(formMessage(text.c_str(), nullptr)), mCode(code) {}

// A deep copy, because a shared buffer would be freed by both destructors.
QLNError::QLNError(QLNError const& other)
    : std::exception(other), mType(other.mType), mMessage(duplicate(other.mMessage)), mCode(other.mCode) {}

QLNError::~QLNError() { std::free(mMessage); }

char const* QLNError::what() const noexcept { return mMessage; }

// The message already carries its prefix, and the base constructor used here does not add it a
// second time.
QLNError* QLNError::clone() const { return new QLNError(mMessage, nullptr, static_cast<ExceptionE>(mType), mCode); }

InternalError::InternalError(std::string const& text, int code)
    : LogicError(prefixed(kInternalPrefix, text, std::string()), eInternalError, code) {}
InternalError::InternalError(std::string const& where, std::string const& what, int code)
    : LogicError(prefixed(kInternalPrefix, where, what), eInternalError, code) {}

ParameterError::ParameterError(std::string const& text, int code)
    : RunTimeError(prefixed(kParameterPrefix, text, std::string()), eParameterError, code) {}
ParameterError::ParameterError(std::string const& where, std::string const& what, int code)
    : RunTimeError(prefixed(kParameterPrefix, where, what), eParameterError, code) {}

ParameterFileError::ParameterFileError(std::string const& text, int code)
    : RunTimeError(prefixed(kParameterFilePrefix, text, std::string()), eParameterFileError, code) {}
ParameterFileError::ParameterFileError(std::string const& where, std::string const& what, int code)
    : RunTimeError(prefixed(kParameterFilePrefix, where, what), eParameterFileError, code) {}

void KernelExit(int code) {
  if (code == 0) {
    // Quiet mode drops only the printed line; the throw happens either way. With no catalogue
    // loaded, the look-up returns the key itself, which then becomes the exception's text.
    if (!qln_internal::l_quiet) ComplexMessage("\n%s\n", LookupMessage("qln:prematureterm"));
    throw KernelExitError(0, LookupMessage("qln:prematureterm"));
  }
  throw KernelExitError(code, "KernelExit\n");
}

QLN_END_NAMESPACE
