// An engine argument vector written by a set-up: words added in order, numbers formatted
// with C formats, and the real-time slot texts "@N@" numbered as they are written.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class ArgumentVector {
 public:
  ArgumentVector() = default;
  ArgumentVector(ArgumentVector const&) = delete;
  ArgumentVector& operator=(ArgumentVector const&) = delete;
  ArgumentVector(ArgumentVector&&) = default;
  ArgumentVector& operator=(ArgumentVector&&) = default;

  void add(char const* word);
  // A word formatted with printf rules.
  void addf(char const* format, ...) __attribute__((format(printf, 2, 3)));
  // The next real-time slot, written as "@N@"; returns N.
  int addSlot();
  // Numbers a slot without writing it, for words that hold several ("@1@,@2@").
  int takeSlot() { return mNextSlot++; }
  // The next two slots as one word "@N@,@N+1@"; returns N.
  int addSlotPair();
  // Slots of this vector continue a numbering that other vectors began.
  void setNextSlot(int n) { mNextSlot = n; }

  int argc() const { return static_cast<int>(mWords.size()); }
  char const* const* argv() const { return mPointers.data(); }
  std::string const& operator[](int i) const { return mWords[static_cast<size_t>(i)]; }
  std::vector<std::string> words() const { return {mWords.begin(), mWords.end()}; }
  int slotsUsed() const { return mNextSlot; }

 private:
  std::deque<std::string> mWords;  // a deque never moves a word, so the pointers stay valid
  std::vector<char const*> mPointers{nullptr};  // ends with null, as a main's argv does
  int mNextSlot = 0;
};

QLN_END_NAMESPACE
