// Writing the words of a set-up's argument vector.
#include "qln/core/ArgumentVector.h"

#include <cstdarg>
#include <cstdio>

// Each word is stored as a string whose address replaces the list's closing null, and a new null
// follows, so argv() is null-terminated after each added word.
QLN_BEGIN_NAMESPACE

void ArgumentVector::add(char const* word) {
  mWords.emplace_back(word ? word : "");
  mPointers.back() = mWords.back().c_str();
  mPointers.push_back(nullptr);
}

void ArgumentVector::addf(char const* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // Measuring uses up args, so writing needs its own copy: "-M%d" with 512 measures 5, then writes
  // 5 characters and the null.
  va_copy(again, args);
  int const n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string word(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(&word[0], word.size() + 1, format, again);
  va_end(again);
  mWords.push_back(std::move(word));
  mPointers.back() = mWords.back().c_str();
  mPointers.push_back(nullptr);
}

int ArgumentVector::addSlot() {
  int const slot = mNextSlot++;
  addf("@%d@", slot);
  return slot;
}

int ArgumentVector::addSlotPair() {
  int const first = mNextSlot;
  mNextSlot += 2;
  addf("@%d@,@%d@", first, first + 1);
  return first;
}

QLN_END_NAMESPACE
