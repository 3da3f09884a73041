// CRegEx: Perl-style regular expressions on byte strings, through PCRE2 in
// its 8-bit form.
//
// The expression is compiled lazily, at the first search after it or the
// options changed.  Line separators are CR and LF (either, or the pair);
// without the multi-line option ^ and $ match only at the very start and
// end of the input, and the point matches every byte.  Word and space
// classes keep their ASCII meaning (no Unicode properties).  Positions
// that scripts see are 1-based.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <string>
#include <vector>

#include "classes/class_builder.h"
#include "classes/regex.h"
#include "classes/text_list.h"

namespace kx::classes {

// Wraps PCRE2's 8-bit matcher in the script class CRegEx and publishes its methods to scripts.
// Match copies the input and searches from byte 0; MatchAgain continues from the end of the last
// match. Both go through searchFrom, which compiles the pattern if there is no compiled program
// yet and records up to 15 groups in start_/end_. Changing the expression or the options drops the
// compiled program, while the match data block is kept for the object's lifetime. Replace and
// Split drive the same Match/MatchAgain loop, and the free functions adapt script arguments to the
// members.
KX_DECLARE_EXCEPTION(ERegExpr, Exception);

namespace {

// Also the number of offset pairs requested from PCRE2, so groups above 14 are never recorded.
constexpr int kSlots = 15;  // group 0 (the whole match) and groups 1 to 14

std::string pcreMessage(int code) {
  PCRE2_UCHAR buffer[256];
  int n = pcre2_get_error_message(code, buffer, sizeof buffer);
  // A negative count means the code is unknown or the message did not fit, so the numeric code is
  // reported instead.
  return n < 0 ? "regular expression error " + std::to_string(code) : std::string(reinterpret_cast<char*>(buffer), size_t(n));
}

}  // namespace

class CRegEx : public CObject {
  KX_SCRIPT_CLASS(CRegEx, CObject)
 public:
  // Bit flags that may be combined, e.g. 3 is ignore case plus multi-line.
  static constexpr int32_t kIgnoreCase = 1, kMultiLine = 2, kExtended = 4;

  explicit CRegEx(std::string expression) : expression_(std::move(expression)) {}

  const std::string& expression() const noexcept { return expression_; }
  // The old match results stay readable until the next search.
  void setExpression(std::string e) {
    expression_ = std::move(e);
    dropProgram();
  }
  int32_t options() const noexcept { return options_; }
  void setOptions(int32_t o) {
    options_ = o;
    dropProgram();
  }

  bool match(std::string_view input) {
    // The input is copied because every later offset and group text refers to input_.
    input_ = std::string(input);
    searched_ = true;
    return searchFrom(0);
  }

  // With "a*" on "ba": the first match is empty at 0..0, so the search resumes at 1 and finds "a"
  // at 1..2. The next match is empty at 2..2, and the call after that returns false because from
  // has reached the end.
  bool matchAgain() {
    if (!searched_) throw ERegExpr("No input to search on: call Match first (pos 0)");
    if (!matched_) return false;
    size_t from = end_[0];
    if (end_[0] == start_[0]) {
      if (from >= input_.size()) {
        matched_ = false;
        return false;
      }
      ++from;  // an empty match: on from the next character
    }
    return searchFrom(from);
  }

  const std::string& input() const noexcept { return input_; }
  bool matched() const noexcept { return matched_; }

  // Group g (0..14) of the last match: taken part or not, its bytes.
  bool group(int g) const noexcept { return matched_ && g >= 0 && g < kSlots && start_[g] != PCRE2_UNSET; }
  // Offsets are 1-based and -1 when the group took no part, e.g. bytes 3..5 give offset 4 and
  // length 2.
  std::string groupText(int g) const { return group(g) ? input_.substr(start_[g], end_[g] - start_[g]) : std::string(); }
  int32_t groupOffset(int g) const { return group(g) ? int32_t(start_[g] + 1) : -1; }
  int32_t groupLength(int g) const { return group(g) ? int32_t(end_[g] - start_[g]) : -1; }

  // Gives the highest group that took part, so unset groups below it still count; -1 without a
  // match.
  int32_t subExpressionCount() const {
    if (!matched_) return -1;
    for (int g = kSlots - 1; g >= 1; --g)
      if (group(g)) return g;
    return 0;
  }

  // "$" followed by a single digit takes that group's text, so "$12" is group 1 followed by "1".
  // Any other "$" is copied as is. With pattern "(\d)", input "a1b2" and "<$1>", the result is
  // "a<1>b<2>".
  std::string replace(std::string_view input, std::string_view with, bool substitute) {
    std::string result;
    size_t from = 0;
    for (bool found = match(input); found; found = matchAgain()) {
      result.append(input_, from, start_[0] - from);
      if (!substitute) {
        result.append(with);
      } else {
        for (size_t i = 0; i < with.size(); ++i) {
          if (with[i] == '$' && i + 1 < with.size() && with[i + 1] >= '0' && with[i + 1] <= '9') {
            result += groupText(with[i + 1] - '0');
            ++i;
          } else {
            result.push_back(with[i]);
          }
        }
      }
      from = end_[0];
    }
    // Copies the text after the last match, or the whole input when nothing matched.
    result.append(input_, std::min(from, input_.size()));
    return result;
  }

  void split(std::string_view input, TextList& list) {
    // The list receives the matched texts themselves, not the pieces between them.
    for (bool found = match(input); found; found = matchAgain()) list.appendText(groupText(0));
  }

 protected:
  ~CRegEx() override {
    dropProgram();
    if (data_) pcre2_match_data_free(data_);
  }

 private:
  void dropProgram() {
    if (code_) pcre2_code_free(code_);
    code_ = nullptr;
  }

  void compile() {
    if (code_) return;
    // Without multi-line, the point also matches line breaks and $ matches only at the very end.
    uint32_t flags = 0;
    if (options_ & kIgnoreCase) flags |= PCRE2_CASELESS;
    if (options_ & kMultiLine) flags |= PCRE2_MULTILINE;
    else flags |= PCRE2_DOTALL | PCRE2_DOLLAR_ENDONLY;
    if (options_ & kExtended) flags |= PCRE2_EXTENDED;
    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    if (!context) throwOutOfMemory();
    pcre2_set_newline(context, PCRE2_NEWLINE_ANYCRLF);
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression_.data()), expression_.size(), flags, &error, &offset,
                          context);
    pcre2_compile_context_free(context);
    // PCRE2's offset is 0-based; the message shows it 1-based.
    if (!code_) throw ERegExpr(pcreMessage(error) + " (pos " + std::to_string(offset + 1) + ")");
  }

  bool searchFrom(size_t from) {
    compile();
    if (!data_) {
      // Created once and reused by every later search and recompilation.
      data_ = pcre2_match_data_create(kSlots, nullptr);
      if (!data_) throwOutOfMemory();
    }
    matched_ = false;
    static const char kEmpty[1] = {0};
    // Gives PCRE2 a non-null pointer when the input is empty.
    const char* subject = input_.empty() ? kEmpty : input_.data();
    int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject), input_.size(), from, 0, data_, nullptr);
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    if (rc < 0) throw ERegExpr(pcreMessage(rc) + " (pos 0)");
    // rc 0: more groups than slots; the first 15 are filled all the same.
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data_);
    uint32_t pairs = std::min<uint32_t>(pcre2_get_ovector_count(data_), kSlots);
    // A positive rc is one more than the highest pair set; 0 means PCRE2 filled every slot it had.
    uint32_t set = rc == 0 ? pairs : std::min<uint32_t>(uint32_t(rc), pairs);
    for (int g = 0; g < kSlots; ++g) {
      // Pairs past the set count, unset pairs, and pairs whose start lies after their end all read
      // as not taking part.
      bool valid = uint32_t(g) < set && ov[2 * g] != PCRE2_UNSET && ov[2 * g] <= ov[2 * g + 1];
      start_[g] = valid ? ov[2 * g] : PCRE2_UNSET;
      end_[g] = valid ? ov[2 * g + 1] : PCRE2_UNSET;
    }
    matched_ = true;
    return true;
  }

  std::string expression_;
  int32_t options_ = 0;
  std::string input_;
  pcre2_code* code_ = nullptr;
  pcre2_match_data* data_ = nullptr;
  bool searched_ = false, matched_ = false;
  PCRE2_SIZE start_[kSlots] = {}, end_[kSlots] = {};
};

namespace {

using runtime::Str;

CRegEx* Create(Str expression, NoObject) { return new CRegEx(std::string(expression.view())); }
String GetExpression(CRegEx& r) { return String(r.expression()); }
void SetExpression(Str e, CRegEx& r) { r.setExpression(std::string(e.view())); }
int32_t GetOptions(CRegEx& r) { return r.options(); }
void SetOptions(int32_t o, CRegEx& r) { r.setOptions(o); }
bool Match(Str input, CRegEx& r) { return r.match(input.view()); }
bool MatchAgain(CRegEx& r) { return r.matchAgain(); }
String InputString(CRegEx& r) { return String(r.input()); }
String MatchedExpression(CRegEx& r) { return String(r.groupText(0)); }
int32_t MatchedExpressionOffset(CRegEx& r) { return r.groupOffset(0); }
int32_t MatchedExpressionLength(CRegEx& r) { return r.groupLength(0); }
int32_t SubExpressionCount(CRegEx& r) { return r.subExpressionCount(); }
// Script indices 0 to 13 address groups 1 to 14; any other index becomes -1, which yields empty
// text or -1.
String SubExpressions(int32_t index, CRegEx& r) { return String(r.groupText(index < 0 || index > 13 ? -1 : index + 1)); }
int32_t SubExpressionOffsets(int32_t index, CRegEx& r) { return r.groupOffset(index < 0 || index > 13 ? -1 : index + 1); }
int32_t SubExpressionLengths(int32_t index, CRegEx& r) { return r.groupLength(index < 0 || index > 13 ? -1 : index + 1); }
String Replace(Str input, Str with, bool substitute, CRegEx& r) {
  return String(r.replace(input.view(), with.view(), substitute));
}
void Split(Str input, ObjectHandle list, CRegEx& r) {
  // A zero handle gives nullptr and a stale one raises EAccessViolation; when textListOf finds no
  // list, nothing is split.
  TextList* target = textListOf(objectFromHandle(list.value));
  if (target) r.split(input.view(), *target);
}

}  // namespace

void registerRegExClass() {
  auto c = publishClass<CRegEx>();
  c.method<&Create>("__Create");
  c.method<&GetExpression>("GetExpression").method<&SetExpression>("SetExpression");
  c.method<&GetOptions>("GetOptions").method<&SetOptions>("SetOptions");
  c.method<&Match>("Match").method<&MatchAgain>("MatchAgain").method<&InputString>("InputString");
  c.method<&MatchedExpression>("MatchedExpression").method<&MatchedExpressionOffset>("MatchedExpressionOffset");
  c.method<&MatchedExpressionLength>("MatchedExpressionLength").method<&SubExpressionCount>("SubExpressionCount");
  c.method<&SubExpressions>("SubExpressions").method<&SubExpressionOffsets>("SubExpressionOffsets");
  c.method<&SubExpressionLengths>("SubExpressionLengths");
  c.method<&Replace>("Replace").method<&Split>("Split");
}

}  // namespace kx::classes
