// The parse driver over the tables generated from grammar.y.
//
// Loop: a state whose only action is one reduction reduces without a
// lookahead; otherwise the lookahead (fetched on demand, at most six lexer
// attempts) selects shift, reduce or accept.  When it selects nothing, the
// pseudo-tokens below are tried in order and the first that the parser can
// shift from here (after any reductions) stands in for the missing token,
// the real token waiting behind it; the grammar rule that contains the
// pseudo-token reports it.  Otherwise "Syntax error" is reported (not within
// three shifts of the previous error) and the parser recovers: it pops to a
// state that shifts `error` and then drops tokens until one fits.
#include "compiler/parser.h"

#include "compiler/messages.h"
#include "vm/errors.h"

namespace kx {

namespace g = grammar;
namespace tok = grammar::tok;

namespace {

enum class Missing { Recover, Hard, RecordOnly };

// The pseudo-tokens in the order they are tried, with their messages.
struct PseudoToken {
  int16_t token;
  const char* message;
  Missing kind;
};
constexpr PseudoToken kPseudoTokens[] = {
    {tok::MissingDo, msg::MissingDo, Missing::Recover},
    {tok::MissingThen, msg::MissingThen, Missing::Recover},
    {tok::MissingOf, msg::MissingOf, Missing::Recover},
    {tok::MissingTo, msg::MissingTo, Missing::Recover},
    {tok::MissingBecomes, msg::MissingBecomes, Missing::Recover},
    {tok::MissingOperand, msg::MissingOperand, Missing::Recover},
    {tok::MissingTypeName, msg::MissingTypeName, Missing::Recover},
    {tok::MissingIdent, msg::MissingIdent, Missing::Recover},
    {tok::MissingColon, msg::MissingColon, Missing::Recover},
    {tok::MissingOpenParen, msg::MissingOpenParen, Missing::Recover},
    {tok::MissingCloseParen, msg::MissingCloseParen, Missing::Recover},
    {tok::MissingCloseBracket, msg::MissingCloseBracket, Missing::Recover},
    {tok::MissingEquals, msg::MissingEquals, Missing::Recover},
    {tok::MissingFullStop, msg::MissingFullStop, Missing::Recover},
    {tok::MissingListEnd, msg::MissingListEnd, Missing::Recover},
    {tok::MissingDotDot, msg::MissingDotDot, Missing::Recover},
    {tok::MissingSemicolon, msg::MissingSemicolon, Missing::Recover},
    {tok::MissingUntil, msg::MissingUntil, Missing::Recover},
    {tok::MissingHandler, msg::MissingHandler, Missing::Recover},
    {tok::MissingEnd, msg::MissingEnd, Missing::Recover},
    {tok::BadHeader, msg::BadHeader, Missing::Hard},
    {tok::BadMember, msg::BadMember, Missing::Recover},
    {tok::MissingDirective, msg::MissingDirective, Missing::RecordOnly},
};
constexpr int16_t kFirstPseudo = tok::MissingDo;
constexpr int16_t kLastPseudo = tok::MissingDirective;
static_assert(kLastPseudo - kFirstPseudo + 1 == sizeof kPseudoTokens / sizeof kPseudoTokens[0]);

constexpr int kAccept = 1 << 20;

bool isPseudo(int token) { return token >= kFirstPseudo && token <= kLastPseudo; }

}  // namespace

Parser::Parser(Lexer& lexer, Diagnostics& diagnostics, ParserSemantics* semantics)
    : lexer_(lexer),
      diagnostics_(diagnostics),
      semantics_(semantics),
      states_(new int16_t[kStackSize]) {
  // Room for the deepest stack, with cells built only as deep as a parse
  // goes: 192 KiB of values nearly no program needs are never touched.  The
  // vector never reallocates, so pointers into it stay valid.
  values_.reserve(kStackSize);
  values_.emplace_back();
  scratch_.reserve(kStackSize + 1);
}

// The value cell at index i, built when the stack first reaches it.
[[gnu::always_inline]] inline SemValue& Parser::cell(int i) {
  while (int(values_.size()) <= i) [[unlikely]]
    values_.emplace_back();
  return values_[size_t(i)];
}

// The action of `token` in `state`, with the state's default reduction where
// the token has no entry of its own.
int Parser::actionFor(int state, int token) const {
  int act = g::kAction[state][token];
  if (act == 0 && g::kDefaultRule[state] >= 0) act = g::kDefaultRule[state] == 0 ? kAccept : -g::kDefaultRule[state];
  return act;
}

[[gnu::always_inline]] inline void Parser::push(int state, SemValue& value) {
  if (sp_ + 1 >= kStackSize) {
    diagnostics_.error(msg::StackOverflow);
    throw Abort{};
  }
  ++sp_;
  states_[sp_] = static_cast<int16_t>(state);
  cell(sp_).take(value);
}

void Parser::fetch() {
  if (pending_ >= 0) {
    lookahead_ = pending_;
    lookaheadValue_ = std::move(pendingValue_);
    pending_ = -1;
    return;
  }
  for (int attempt = 0; attempt < kLexerAttempts; ++attempt) {
    if (!lookaheadValue_.text.empty()) lookaheadValue_.text.clear();
    int token = lexer_.next(lookaheadValue_);
    if (token >= 0) {
      lookahead_ = token;
      return;
    }
    if (token != Lexer::kFailed) break;
  }
  lookahead_ = tok::End;
  lookaheadValue_.clear();
  lookaheadValue_.line = lexer_.tokenLine();
  lookaheadValue_.column = lexer_.tokenColumn();
}

// Whether `token` would be shifted from the current stack after the
// reductions it selects: the test a pseudo-token must pass, so that LALR
// look-ahead merging never inserts a token the grammar cannot take here.
bool Parser::canShift(int token) {
  // States pushed by the simulated reductions live in scratch_; below them
  // the real stack is read down to `depth`, never copied or changed.
  int depth = sp_;
  scratch_.clear();
  auto top = [&] { return scratch_.empty() ? states_[depth] : scratch_.back(); };
  for (int steps = 0; steps < 4 * kStackSize; ++steps) {
    int state = top();
    int act = g::kConsistent[state] ? (g::kDefaultRule[state] == 0 ? kAccept : -g::kDefaultRule[state])
                                    : actionFor(state, token);
    if (act == 0 || act == kAccept) return false;
    if (act > 0) return true;
    const g::Rule& rule = g::kRules[-act];
    for (int n = rule.length; n > 0; --n) {
      if (!scratch_.empty()) scratch_.pop_back();
      else if (depth > 0) --depth;
      else return false;
    }
    int target = g::kGoto[top()][rule.lhs - g::kTerminalCount];
    if (target < 0 || depth + static_cast<int>(scratch_.size()) + 1 >= kStackSize) return false;
    scratch_.push_back(static_cast<int16_t>(target));
  }
  return false;
}

int Parser::choosePseudoToken() {
  for (const PseudoToken& p : kPseudoTokens)
    if (g::kAction[states_[sp_]][p.token] != 0 || g::kDefaultRule[states_[sp_]] >= 0)
      if (canShift(p.token)) return p.token;
  return -1;
}

void Parser::runMissing(const g::Rule& rule) {
  int token = values_[sp_].token;
  const PseudoToken& p = kPseudoTokens[token - kFirstPseudo];
  const char* message = (rule.ops & g::kOpMissingStatement) ? msg::MissingOperatorOrSemicolon : p.message;
  switch (p.kind) {
    case Missing::Hard: diagnostics_.hardError(message);
    case Missing::RecordOnly: diagnostics_.error(message); break;
    case Missing::Recover: diagnostics_.error(message); throw EKXCompilerError(message);
  }
}

// Pops the right-hand side and pushes the goto state.  The value of the
// left-hand side is `result` when an action made one; otherwise the value of
// the last symbol is passed on (a unit rule leaves it where it is) or, for an
// empty rule, an empty value.
[[gnu::always_inline]] inline void Parser::finishReduce(const g::Rule& rule, SemValue* result) {
  const int base = sp_ - rule.length + 1;
  if (base >= kStackSize) {
    diagnostics_.error(msg::StackOverflow);
    throw Abort{};
  }
  SemValue& slot = cell(base);
  if (result) slot.take(*result);
  else if (rule.length == 0) slot.clear();
  else if (rule.length > 1) slot.take(values_[sp_]);
  sp_ = base;
  states_[base] = g::kGoto[states_[base - 1]][rule.lhs - g::kTerminalCount];
}

// A reduction with parse-level operations or a semantic action.
bool Parser::reduceWithActions(int ruleNo) {
  const g::Rule& rule = g::kRules[ruleNo];
  const bool act = rule.action != g::Action::None && semantics_;
  SemValue result;
  try {
    if (rule.ops & g::kOpReset) countdown_ = 0;
    if (rule.ops & g::kOpPushback) {
      // The keyword that ends the rule was the last token scanned.
      lexer_.pushBack(lexer_.tokenText());
      lookahead_ = -1;
    }
    if (rule.ops & (g::kOpMissing | g::kOpMissingStatement)) runMissing(rule);
    if (act) semantics_->onReduce(rule.action, ruleNo, values_.data() + sp_ - rule.visible + 1, rule.visible, result);
  } catch (const EKXCompilerError&) {
    sp_ -= rule.length;
    return false;
  }
  finishReduce(rule, act ? &result : nullptr);
  return true;
}

void Parser::recover() {
  if (countdown_ < kRecoveryShifts) {
    countdown_ = kRecoveryShifts;
    while (g::kAction[states_[sp_]][tok::Error] <= 0) {
      if (sp_ == 0) throw Abort{};
      --sp_;
    }
    SemValue error;
    error.token = tok::Error;
    error.line = lexer_.tokenLine();
    error.column = lexer_.tokenColumn();
    push(g::kAction[states_[sp_]][tok::Error], error);
    return;
  }
  // No token was shifted since the last error: drop the lookahead.
  if (lookahead_ < 0) fetch();
  if (lookahead_ == tok::End) throw Abort{};
  lookahead_ = -1;
}

// The lookahead has no action in `state`: insert a pseudo-token (returns its
// action) or report and recover (returns 0).
int Parser::noAction(int state) {
  if (isPseudo(lookahead_)) {  // cannot happen after canShift; be safe
    lookahead_ = pending_;
    lookaheadValue_ = std::move(pendingValue_);
    pending_ = -1;
    if (int act = actionFor(state, lookahead_)) return act;
  }
  int pseudo = choosePseudoToken();
  if (pseudo >= 0) {
    pending_ = lookahead_;
    pendingValue_ = std::move(lookaheadValue_);
    lookahead_ = pseudo;
    lookaheadValue_.clear();
    lookaheadValue_.token = pseudo;
    lookaheadValue_.line = lexer_.tokenLine();
    lookaheadValue_.column = lexer_.tokenColumn();
    return actionFor(state, pseudo);
  }
  if (countdown_ == 0) diagnostics_.error(msg::SyntaxError);
  recover();
  return 0;
}

Parser::Result Parser::parse() {
  sp_ = 0;
  states_[0] = 0;
  values_[0].clear();
  countdown_ = 0;
  lookahead_ = pending_ = -1;
  try {
    for (;;) {
      int state = states_[sp_];
      int act;
      if (g::kConsistent[state]) {
        act = g::kDefaultRule[state] == 0 ? kAccept : -g::kDefaultRule[state];
      } else {
        if (lookahead_ < 0) fetch();
        act = actionFor(state, lookahead_);
        if (act == 0 && (act = noAction(state)) == 0) continue;
      }
      if (act == kAccept) return Result::Accepted;
      if (act > 0) {
        push(act, lookaheadValue_);
        lookahead_ = -1;
        if (countdown_ > 0) --countdown_;
        continue;
      }
      const g::Rule& rule = g::kRules[-act];
      if (rule.ops == 0 && (rule.action == g::Action::None || !semantics_)) finishReduce(rule, nullptr);
      else if (!reduceWithActions(-act)) recover();
    }
  } catch (const Abort&) {
    return Result::Aborted;
  } catch (const EKXCompilerHardError&) {
    if (propagateHardErrors_) throw;
    return Result::Aborted;
  }
}

}  // namespace kx
