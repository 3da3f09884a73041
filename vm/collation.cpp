// ICU collation with an ASCII fast path whose weights come from ICU.
#include "vm/collation.h"

#include <unicode/ucol.h>
#include <unicode/uset.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace kx {
namespace {

std::atomic<uint64_t> g_serial{0};

// ICU does not promise that one collator may be used by several threads at
// once, so every thread compares with a clone of its own.
struct ThreadCollator {
  uint64_t serial = 0;
  UCollator* collator = nullptr;
  ~ThreadCollator() {
    if (collator) ucol_close(collator);
  }
};
thread_local ThreadCollator t_collator;

bool isAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

std::string userCollationLocale() {
  const char* names[] = {"LC_ALL", "LC_COLLATE", "LANG"};
  std::string value;
  for (const char* n : names) {
    const char* v = std::getenv(n);
    if (v && *v) {
      value = v;
      break;
    }
  }
  // language_TERRITORY.codeset@modifier -> language_TERRITORY
  value = value.substr(0, value.find_first_of(".@"));
  if (value.empty() || value == "C" || value == "POSIX") return "";
  return value;
}

Collation::Collation(const std::string& locale) : locale_(locale), serial_(++g_serial) {
  UErrorCode status = U_ZERO_ERROR;
  collator_ = ucol_open(locale.c_str(), &status);
  if (U_FAILURE(status) || !collator_) {
    status = U_ZERO_ERROR;
    collator_ = ucol_open("", &status);
    locale_.clear();
  }
  if (collator_) deriveAsciiWeights();
}

Collation::~Collation() {
  if (collator_) ucol_close(collator_);
}

// The fast path models ICU's three-level comparison: primary weights of the
// whole texts first, then secondary, then tertiary.  It is used only when
// every ASCII character maps to one collation element per level and no
// tailoring makes a character's weight depend on its neighbours.
void Collation::deriveAsciiWeights() {
  UErrorCode status = U_ZERO_ERROR;
  if (ucol_getAttribute(collator_, UCOL_NUMERIC_COLLATION, &status) == UCOL_ON) return;
  if (ucol_getAttribute(collator_, UCOL_FRENCH_COLLATION, &status) == UCOL_ON) return;
  if (ucol_getAttribute(collator_, UCOL_STRENGTH, &status) != UCOL_TERTIARY) return;
  if (U_FAILURE(status)) return;

  // Contractions and context rules among ASCII characters, and ASCII
  // characters that expand to several elements, disqualify.
  USet* contractions = uset_openEmpty();
  USet* expansions = uset_openEmpty();
  ucol_getContractionsAndExpansions(collator_, contractions, expansions, true, &status);
  bool ascii = false;
  if (U_SUCCESS(status)) {
    for (int32_t i = 0, n = uset_getItemCount(contractions); i < n && !ascii; ++i) {
      UChar32 start, end;
      UChar buf[64];
      UErrorCode st = U_ZERO_ERROR;
      int32_t len = uset_getItem(contractions, i, &start, &end, buf, 64, &st);
      // Only a sequence made entirely of ASCII can occur in ASCII text.
      if (len == 0) {
        ascii = start < 0x80;
      } else {
        bool all = true;
        for (int32_t k = 0; k < len; ++k) all = all && buf[k] < 0x80;
        ascii = all;
      }
    }
    for (UChar32 c = 0; c < 0x80 && !ascii; ++c) ascii = uset_contains(expansions, c);
  }
  uset_close(contractions);
  uset_close(expansions);
  if (U_FAILURE(status) || ascii) return;

  // Sort key of each single character: level weights separated by 01.
  std::array<std::array<std::string, 128>, 3> weights;
  for (int c = 0; c < 128; ++c) {
    UChar ch = UChar(c);
    uint8_t key[64];
    int32_t n = ucol_getSortKey(collator_, &ch, 1, key, sizeof key);
    if (n <= 0 || n > int32_t(sizeof key)) return;
    int level = 0;
    for (int32_t i = 0; i < n - 1; ++i) {  // the last byte is the terminating 0
      if (key[i] == 1) {
        if (++level > 2) return;  // more levels than three: not modelled
        continue;
      }
      weights[level][c] += char(key[i]);
    }
    if (level != 2 || key[n - 1] != 0) return;
  }
  for (int level = 0; level < 3; ++level) {
    std::vector<std::string> distinct;
    for (const std::string& w : weights[level])
      if (!w.empty()) distinct.push_back(w);
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    if (distinct.size() > 255) return;
    // Weights compared as units must agree with their bytes compared in a
    // row: no weight may be a proper prefix of another.
    for (size_t i = 0; i + 1 < distinct.size(); ++i)
      if (distinct[i + 1].compare(0, distinct[i].size(), distinct[i]) == 0) return;
    for (int c = 0; c < 128; ++c) {
      const std::string& w = weights[level][c];
      rank_[level][c] =
          w.empty() ? 0 : uint8_t(1 + (std::lower_bound(distinct.begin(), distinct.end(), w) - distinct.begin()));
    }
  }
  fast_ = true;
}

int Collation::compareAscii(std::string_view a, std::string_view b) const {
  for (int level = 0; level < 3; ++level) {
    const auto& rank = rank_[level];
    size_t i = 0, j = 0;
    for (;;) {
      uint8_t ra = 0, rb = 0;
      while (i < a.size() && (ra = rank[uint8_t(a[i])]) == 0) ++i;
      while (j < b.size() && (rb = rank[uint8_t(b[j])]) == 0) ++j;
      if (i == a.size() || j == b.size()) {
        if (i < a.size()) return 1;
        if (j < b.size()) return -1;
        break;
      }
      if (ra != rb) return ra < rb ? -1 : 1;
      ++i, ++j;
    }
  }
  return 0;
}

UCollator* Collation::threadCollator() const {
  ThreadCollator& t = t_collator;
  if (t.serial != serial_) {
    if (t.collator) ucol_close(t.collator);
    UErrorCode status = U_ZERO_ERROR;
    t.collator = collator_ ? ucol_clone(collator_, &status) : nullptr;
    if (U_FAILURE(status) && t.collator) {
      ucol_close(t.collator);
      t.collator = nullptr;
    }
    t.serial = serial_;
  }
  return t.collator;
}

int Collation::compareIcu(std::string_view a, std::string_view b) const {
  UCollator* collator = threadCollator();
  if (!collator) return a.compare(b) < 0 ? -1 : a.compare(b) > 0;
  UErrorCode status = U_ZERO_ERROR;
  UCollationResult r =
      ucol_strcollUTF8(collator, a.data(), int32_t(a.size()), b.data(), int32_t(b.size()), &status);
  if (U_FAILURE(status)) return a.compare(b) < 0 ? -1 : a.compare(b) > 0;
  return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

int Collation::compare(std::string_view a, std::string_view b) const {
  if (a.empty() || b.empty()) return a.empty() ? (b.empty() ? 0 : -1) : 1;
  if (a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0) return 0;
  int c = (fast_ && isAscii(a) && isAscii(b)) ? compareAscii(a, b) : compareIcu(a, b);
  if (c != 0) return c;
  // Collation ignores control characters and reads every invalid UTF-8
  // sequence as the same replacement character, so different texts can tie;
  // their bytes decide, and only identical texts compare equal.
  return a.compare(b) < 0 ? -1 : 1;
}

const Collation& userCollation() {
  static const Collation collation(userCollationLocale());
  return collation;
}

}  // namespace kx
