// Loading the regional settings from ICU, and the locale comparison and
// case mapping that go with them.
#include "runtime/regional.h"

#include <unicode/coll.h>
#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/ucasemap.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace kx::rt {

namespace {

std::string utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// Treats the ASCII space and three other space characters as blanks; convertDatePattern writes
// each as a plain space, and loadCurrency uses the test to decide whether the currency symbol is
// spaced.
bool isBlankChar(UChar c) { return c == u' ' || c == 0x00A0 || c == 0x202F || c == 0x2009; }

// The ICU services of one locale.
struct LocaleServices {
  std::string id;
  std::unique_ptr<icu::Collator> exact;   // case-sensitive (tertiary)
  std::unique_ptr<icu::Collator> folded;  // ignoring case (secondary)
  UCaseMap* caseMap = nullptr;
  bool asciiCasePlain = true;  // ASCII letters map as in the C locale

  // Each service is created on its own; one that fails is left null, and compareLocale and
  // mapCaseIcu check for null instead of the constructor throwing.
  explicit LocaleServices(const std::string& localeId) : id(localeId) {
    icu::Locale loc(localeId.c_str());
    UErrorCode st = U_ZERO_ERROR;
    exact.reset(icu::Collator::createInstance(loc, st));
    // Discarding the result on failure makes a null pointer the only failure signal that later
    // code has to test.
    if (U_FAILURE(st)) exact.reset();
    // The status has to be reset before it is reused, because ICU calls do nothing when handed a
    // status that already holds a failure.
    st = U_ZERO_ERROR;
    folded.reset(icu::Collator::createInstance(loc, st));
    if (U_FAILURE(st)) {
      folded.reset();
    } else {
      // Secondary strength ignores differences of case but still tells accented letters from plain
      // ones.
      folded->setStrength(icu::Collator::SECONDARY);
    }
    st = U_ZERO_ERROR;
    caseMap = ucasemap_open(localeId.c_str(), 0, &st);
    if (U_FAILURE(st)) caseMap = nullptr;
    std::string lang = loc.getLanguage();
    asciiCasePlain = lang != "tr" && lang != "az";
  }
  ~LocaleServices() {
    if (caseMap) ucasemap_close(caseMap);
  }
  LocaleServices(const LocaleServices&) = delete;
  LocaleServices& operator=(const LocaleServices&) = delete;
};

// Both objects are created by loadOnce and never freed; setRegional overwrites gRegional in place,
// and setRegionalLocale swaps gServices for a new object.
Regional* gRegional = nullptr;
LocaleServices* gServices = nullptr;
std::once_flag gOnce;

// Returns the first variable that is set and non-empty; with none set the result is empty, which
// icuLocaleFromPosix turns into en_US.
std::string processLocaleName() {
  for (const char* var : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return v;
  }
  return "";
}

void loadOnce() {
  // call_once makes concurrent first callers wait for a single load, and both globals are set
  // inside it, so regional() and services() never see one without the other.
  std::call_once(gOnce, [] {
    std::string id = icuLocaleFromPosix(processLocaleName());
    gRegional = new Regional(regionalForLocale(id));
    gServices = new LocaleServices(id);
  });
}

const LocaleServices& services() {
  loadOnce();
  return *gServices;
}

// ICU date pattern -> picture letters of FormatDateTime.  The first
// separator seen between date fields (or between hour and minute) becomes
// "/" (or ":") and is reported through sep.
std::string convertDatePattern(const icu::UnicodeString& pat, bool timePattern, std::string* sep) {
  std::string out;
  // Separators are recognised only after the first field, so literal text before any field is
  // copied as it stands.
  bool sawField = false;
  bool hour12 = false;
  // Together with hour12, this decides at the end whether " AMPM" must be added because a 12-hour
  // field has no day-period field.
  bool hasAmPm = false;
  int32_t n = pat.length();
  for (int32_t i = 0; i < n;) {
    UChar c = pat[i];
    // In ICU patterns, text between single quotes is literal and two quotes stand for one quote;
    // the output writes literals in single quotes and a lone quote as "'" in double quotes.
    if (c == u'\'') {  // quoted literal; '' is a quote character
      if (i + 1 < n && pat[i + 1] == u'\'') {
        out += "\"'\"";
        i += 2;
        continue;
      }
      std::string lit;
      int32_t j = i + 1;
      for (; j < n; ++j) {
        if (pat[j] == u'\'') {
          if (j + 1 < n && pat[j + 1] == u'\'') {
            lit += "'\"'\"'";  // close, a double-quoted quote, reopen
            ++j;
            continue;
          }
          break;
        }
        lit += utf8(icu::UnicodeString(pat, j, 1));
      }
      out += "'" + lit + "'";
      // j stops on the closing quote, or at n when the quote is never closed; j + 1 moves past it
      // in both cases.
      i = j + 1;
      continue;
    }
    // A run of one repeated letter is a single field, and its length picks the picture form: "MMM"
    // (run 3) becomes "mmm", while "d" stays "d".
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) {
      int32_t j = i;
      while (j < n && pat[j] == c) ++j;
      int32_t run = j - i;
      i = j;
      sawField = true;
      switch (c) {
        // Years are always written with four digits, whatever the run length.
        case u'y': case u'Y': case u'u': out += "yyyy"; break;
        case u'M': case u'L': out += run == 1 ? "m" : run == 2 ? "mm" : run == 3 ? "mmm" : "mmmm"; break;
        case u'd': out += run == 1 ? "d" : "dd"; break;
        case u'E': case u'c': case u'e': out += run <= 3 ? "ddd" : "dddd"; break;
        case u'h': case u'K': hour12 = true; [[fallthrough]];
        case u'H': case u'k': out += run == 1 ? "h" : "hh"; break;
        // Minutes become "n" because "m" already stands for months in the picture letters.
        case u'm': out += run == 1 ? "n" : "nn"; break;
        case u's': out += run == 1 ? "s" : "ss"; break;
        case u'a': case u'b': case u'B': out += "AMPM"; hasAmPm = true; break;
        default: break;  // era, zone, fractions: not shown
      }
      continue;
    }
    if (c == 0x200E || c == 0x200F || c == 0x061C) {  // direction marks: not text
      ++i;
      continue;
    }
    std::string ch = isBlankChar(c) ? std::string(" ") : utf8(icu::UnicodeString(pat, i, 1));
    ++i;
    // Commas and blanks are kept as text and never taken as the separator. For "d.M.yy" the first
    // '.' sets sep to ".", both dots become "/", and the result is "d/m/yyyy".
    bool isSep = sawField && !isBlankChar(c) && c != u',';
    if (isSep && sep) {
      if (sep->empty()) *sep = ch;
      // A later separator that differs from the first stays literal; when sep is null, no
      // separator is replaced at all.
      if (ch == *sep) {
        out += timePattern ? ":" : "/";
        continue;
      }
    }
    out += ch;
  }
  // For example, "h:mm" with no day-period field becomes "h:nn AMPM".
  if (hour12 && !hasAmPm) out += " AMPM";
  // Drop blanks that a skipped field left at either end.
  while (!out.empty() && out.back() == ' ') out.pop_back();
  // Leading blanks are cut here too; a pattern made only of dropped fields gives an empty string.
  size_t start = out.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : out.substr(start);
}

// Gets the locale's pattern for a date style and a time style, where kNone leaves that half out.
// The result is empty when ICU gives no format, or gives one that is not a SimpleDateFormat.
icu::UnicodeString datePattern(icu::DateFormat::EStyle dateStyle, icu::DateFormat::EStyle timeStyle,
                               const icu::Locale& loc) {
  std::unique_ptr<icu::DateFormat> f(icu::DateFormat::createDateTimeInstance(dateStyle, timeStyle, loc));
  icu::UnicodeString pat;
  if (auto* sdf = dynamic_cast<icu::SimpleDateFormat*>(f.get())) sdf->toPattern(pat);
  return pat;
}

// Derives the currency layout codes from the positive and negative parts of the locale's currency
// pattern. If ICU fails or the pattern holds no currency sign, r keeps the values it already had.
void loadCurrency(Regional& r, const icu::Locale& loc) {
  UErrorCode st = U_ZERO_ERROR;
  std::unique_ptr<icu::NumberFormat> nf(icu::NumberFormat::createCurrencyInstance(loc, st));
  auto* df = dynamic_cast<icu::DecimalFormat*>(nf.get());
  if (U_FAILURE(st) || !df) return;
  icu::UnicodeString pat;
  df->toPattern(pat);
  // A pattern may hold a positive and a negative part separated by ';'; with no ';', neg is empty
  // and the negative layout is derived from the positive one.
  int32_t semi = pat.indexOf(u';');
  icu::UnicodeString pos = semi < 0 ? pat : icu::UnicodeString(pat, 0, semi);
  icu::UnicodeString neg = semi < 0 ? icu::UnicodeString() : icu::UnicodeString(pat, semi + 1);

  // When no digit placeholder is found, the result is the length, so a currency sign anywhere in
  // the pattern counts as a prefix.
  auto firstDigit = [](const icu::UnicodeString& p) {
    for (int32_t i = 0; i < p.length(); ++i)
      if (p[i] == u'#' || p[i] == u'0') return i;
    return p.length();
  };
  auto lastDigit = [](const icu::UnicodeString& p) {
    for (int32_t i = p.length() - 1; i >= 0; --i)
      if (p[i] == u'#' || p[i] == u'0') return i;
    return int32_t(-1);
  };
  int32_t cur = pos.indexOf(u'\u00A4');
  if (cur < 0) return;
  // "¤#,##0.00" is a prefix with no space, giving CurrencyFormat 0; "#,##0.00 ¤" is a suffix with
  // a blank before the sign, giving 3.
  bool prefix = cur < firstDigit(pos);
  bool spaced = prefix ? (cur + 1 < pos.length() && isBlankChar(pos[cur + 1]))
                       : (cur > 0 && isBlankChar(pos[cur - 1]));
  r.CurrencyFormat = prefix ? (spaced ? 2 : 0) : (spaced ? 3 : 1);

  int32_t point = pos.indexOf(u'.');
  r.CurrencyDecimals = 0;
  // Counts the digit placeholders after the point, up to the last one: "#,##0.00 ¤" gives 2. A
  // pattern with no point gives 0.
  if (point >= 0)
    for (int32_t i = point + 1; i <= lastDigit(pos); ++i)
      if (pos[i] == u'0' || pos[i] == u'#') ++r.CurrencyDecimals;

  // A parenthesised negative part selects the bracket layouts 0, 4, 14 or 15 of the header's
  // table.
  if (!neg.isEmpty() && neg.indexOf(u'(') >= 0) {
    r.NegCurrFormat = prefix ? (spaced ? 14 : 0) : (spaced ? 15 : 4);
  } else if (!neg.isEmpty() && neg.indexOf(u'-') > neg.indexOf(u'\u00A4') && prefix) {
    r.NegCurrFormat = spaced ? 12 : 2;
  } else {
    // Otherwise the minus leads: 1 or 9 for a prefix symbol, 5 or 8 for a suffix symbol.
    r.NegCurrFormat = prefix ? (spaced ? 9 : 1) : (spaced ? 8 : 5);
  }

  UErrorCode st2 = U_ZERO_ERROR;
  icu::DecimalFormatSymbols syms(loc, st2);
  // The symbol text comes from the locale's number symbols, not from the pattern, which only holds
  // the placeholder.
  if (U_SUCCESS(st2)) r.CurrencyString = utf8(syms.getSymbol(icu::DecimalFormatSymbols::kCurrencySymbol));
}

}  // namespace

std::string icuLocaleFromPosix(std::string_view name) {
  // Cuts at the first '.' or '@', so ".UTF-8" on its own leaves an empty id, which also maps to
  // en_US.
  std::string id(name.substr(0, name.find_first_of(".@")));
  if (id.empty() || id == "C" || id == "POSIX") return "en_US";
  return id;
}

Regional regionalForLocale(std::string_view localeId) {
  // The name is normalised again here, so callers may pass POSIX names directly.
  std::string id = icuLocaleFromPosix(localeId);
  Regional r;
  r.LocaleId = id;
  icu::Locale loc(id.c_str());
  UErrorCode st = U_ZERO_ERROR;
  icu::DecimalFormatSymbols syms(loc, st);
  if (U_SUCCESS(st)) {
    r.DecimalSeparator = utf8(syms.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol));
    r.ThousandSeparator = utf8(syms.getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol));
    // Only an empty decimal separator falls back to "."; an empty grouping separator is kept as it
    // is.
    if (r.DecimalSeparator.empty()) r.DecimalSeparator.assign(1, '.');
  }
  loadCurrency(r, loc);

  // Only the short patterns report the separators; the long ones are converted with a null sep, so
  // their punctuation stays literal. The long time format comes from ICU's medium style.
  std::string dateSep, timeSep;
  std::string shortDate = convertDatePattern(
      datePattern(icu::DateFormat::kShort, icu::DateFormat::kNone, loc), false, &dateSep);
  std::string longDate = convertDatePattern(
      datePattern(icu::DateFormat::kFull, icu::DateFormat::kNone, loc), false, nullptr);
  std::string shortTime = convertDatePattern(
      datePattern(icu::DateFormat::kNone, icu::DateFormat::kShort, loc), true, &timeSep);
  std::string longTime = convertDatePattern(
      datePattern(icu::DateFormat::kNone, icu::DateFormat::kMedium, loc), true, nullptr);
  // A conversion that comes out empty leaves the en_US default in place.
  if (!shortDate.empty()) r.ShortDateFormat = shortDate;
  if (!longDate.empty()) r.LongDateFormat = longDate;
  if (!shortTime.empty()) r.ShortTimeFormat = shortTime;
  if (!longTime.empty()) r.LongTimeFormat = longTime;
  if (!dateSep.empty()) r.DateSeparator = dateSep;
  if (!timeSep.empty()) r.TimeSeparator = timeSep;

  st = U_ZERO_ERROR;
  icu::DateFormatSymbols dfs(loc, st);
  if (U_SUCCESS(st)) {
    int32_t count = 0;
    const icu::UnicodeString* ampm = dfs.getAmPmStrings(count);
    if (count >= 2) {
      r.TimeAMString = utf8(ampm[0]);
      r.TimePMString = utf8(ampm[1]);
    }
    // Copies up to the array size or to ICU's count, whichever is smaller, starting at src[first];
    // empty names are skipped so the default stays.
    auto fill = [](auto& dst, const icu::UnicodeString* src, int32_t n, int32_t first) {
      for (size_t i = 0; i < dst.size() && int32_t(i) + first < n; ++i) {
        std::string s = utf8(src[i + first]);
        if (!s.empty()) dst[i] = s;
      }
    };
    const icu::UnicodeString* names =
        dfs.getMonths(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::ABBREVIATED);
    fill(r.ShortMonthNames, names, count, 0);
    names = dfs.getMonths(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE);
    fill(r.LongMonthNames, names, count, 0);
    // Weekday arrays start at index 1 (Sunday).
    names = dfs.getWeekdays(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::ABBREVIATED);
    fill(r.ShortDayNames, names, count, 1);
    names = dfs.getWeekdays(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE);
    fill(r.LongDayNames, names, count, 1);
  }
  return r;
}

const Regional& regional() {
  loadOnce();
  // The reference stays valid for the life of the process, because setRegional and
  // setRegionalLocale assign into the same object.
  return *gRegional;
}

void setRegional(const Regional& settings) {
  // Loading first ensures that a later first use cannot overwrite the settings installed here with
  // the process locale.
  loadOnce();
  *gRegional = settings;
}

void setRegionalLocale(std::string_view localeId) {
  loadOnce();
  std::string id = icuLocaleFromPosix(localeId);
  *gRegional = regionalForLocale(id);
  // The new services are built before the old ones are deleted. Any reference from services()
  // still in use by another caller becomes invalid, which is why the header forbids readers while
  // this runs.
  auto* fresh = new LocaleServices(id);
  delete gServices;
  gServices = fresh;
}

bool isAscii(std::string_view text) noexcept {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

int32_t compareLocale(std::string_view a, std::string_view b, bool ignoreCase) {
  // The byte-equal shortcut answers without loading the regional settings or ICU.
  if (a == b) return 0;
  const LocaleServices& s = services();
  const icu::Collator* coll = ignoreCase ? s.folded.get() : s.exact.get();
  // -2 reports a collator that could not be created, the same code used when the comparison itself
  // fails.
  if (!coll) return -2;
  UErrorCode st = U_ZERO_ERROR;
  UCollationResult r = coll->compareUTF8(icu::StringPiece(a.data(), int32_t(a.size())),
                                         icu::StringPiece(b.data(), int32_t(b.size())), st);
  if (U_FAILURE(st)) return -2;
  return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

namespace {

std::string mapCaseIcu(std::string_view text, bool upper) {
  // Empty text returns before services() is called, so it never triggers loading.
  if (text.empty()) return {};
  const LocaleServices& s = services();
  // Without a case map, the text comes back unchanged.
  if (!s.caseMap) return std::string(text);
  auto run = [&](char* dst, int32_t cap, UErrorCode& st) {
    return upper ? ucasemap_utf8ToUpper(s.caseMap, dst, cap, text.data(), int32_t(text.size()), &st)
                 : ucasemap_utf8ToLower(s.caseMap, dst, cap, text.data(), int32_t(text.size()), &st);
  };
  // The first try uses a buffer a little larger than the input. If the mapping grows the text
  // (upper-case 'ß' becomes "SS"), ICU reports U_BUFFER_OVERFLOW_ERROR with the needed length in
  // n, and the second run uses exactly that.
  std::string out(text.size() + 16, '\0');
  UErrorCode st = U_ZERO_ERROR;
  int32_t n = run(out.data(), int32_t(out.size()), st);
  if (st == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(size_t(n), '\0');
    st = U_ZERO_ERROR;
    n = run(out.data(), int32_t(out.size()), st);
  }
  // On any other failure the original text is returned unchanged.
  if (U_FAILURE(st)) return std::string(text);
  out.resize(size_t(n));
  return out;
}

}  // namespace

std::string upperLocaleIcu(std::string_view text) { return mapCaseIcu(text, true); }
std::string lowerLocaleIcu(std::string_view text) { return mapCaseIcu(text, false); }

std::string upperLocale(std::string_view text) {
  // The table path shifts only a to z; any non-ASCII byte, or a Turkish or Azeri locale, sends the
  // text through ICU instead.
  if (isAscii(text) && services().asciiCasePlain) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = char(c - 32);
    return out;
  }
  return mapCaseIcu(text, true);
}

std::string lowerLocale(std::string_view text) {
  if (isAscii(text) && services().asciiCasePlain) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return out;
  }
  return mapCaseIcu(text, false);
}

}  // namespace kx::rt
