// Locale-aware string comparison: the order of SEQ, SLT and SGT, and of the
// compiler when it folds string comparisons.
//
// Comparison is case-sensitive and follows ICU collation in the user's
// locale (LC_ALL, else LC_COLLATE, else LANG; "C" and "POSIX" mean the root
// order).  Texts are UTF-8 bytes.  The empty string sorts before any other.
// Texts that collation cannot tell apart (ignorable control characters,
// invalid UTF-8) are ordered by their bytes: only identical texts are equal.
// When both texts are ASCII a table-driven path compares them without ICU;
// its weights are taken from ICU when the collator is made, so both paths
// give the same order (a randomized test holds them to it).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct UCollator;

namespace kx {

class Collation {
 public:
  explicit Collation(const std::string& locale);  // ICU locale id; "" is root
  ~Collation();
  Collation(const Collation&) = delete;
  Collation& operator=(const Collation&) = delete;

  // -1, 0 or 1.
  int compare(std::string_view a, std::string_view b) const;
  // ICU's own verdict, without the empty-string rule or the tie-break.
  int compareIcu(std::string_view a, std::string_view b) const;

  bool hasAsciiFastPath() const { return fast_; }
  const std::string& locale() const { return locale_; }

 private:
  int compareAscii(std::string_view a, std::string_view b) const;
  void deriveAsciiWeights();
  UCollator* threadCollator() const;

  std::string locale_;
  UCollator* collator_ = nullptr;  // the original; each thread compares with its own clone
  uint64_t serial_;                // tells the clones of different collations apart
  bool fast_ = false;
  // rank_[level][c]: order of character c's weight at that level (1-based);
  // 0 when c has no weight there and is skipped.
  std::array<std::array<uint8_t, 128>, 3> rank_{};
};

// The collation of the user's locale, made on first use.
const Collation& userCollation();

// The ICU locale id that the environment selects.
std::string userCollationLocale();

inline int compareStrings(std::string_view a, std::string_view b) { return userCollation().compare(a, b); }

}  // namespace kx
