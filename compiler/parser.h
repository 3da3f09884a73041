// The LALR(1) parse driver: runs the tables built from grammar.y over the
// tokens of a Lexer, inserts pseudo-tokens for missing punctuation, recovers
// after errors and hands every reduction that names a semantic action to a
// ParserSemantics object.  Without one it only checks the syntax.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "compiler/diagnostics.h"
#include "compiler/lexer.h"
#include "compiler/parser_tables.h"
#include "compiler/sem_value.h"

namespace kx {

// The semantic layer.  onReduce runs for each rule (or mid-rule point) whose
// grammar action names `action`.  `rhs` holds the values of the `count`
// symbols the action sees (for a mid-rule point: the symbols before it);
// `result` arrives empty and becomes the value of the left-hand side (a rule
// without a semantic action passes on the value of its last symbol).  A recorded error that
// the parser should recover from is raised as EKXCompilerError; one that ends
// the compilation as EKXCompilerHardError.
class ParserSemantics {
 public:
  virtual ~ParserSemantics() = default;
  virtual void onReduce(grammar::Action action, int rule, SemValue* rhs, int count, SemValue& result) = 0;
};

class Parser {
 public:
  static constexpr int kStackSize = 1024;     // states (and value cells) at most
  static constexpr int kLexerAttempts = 6;    // failed fetches before a token counts as the end
  static constexpr int kRecoveryShifts = 3;   // shifts after an error before "Syntax error" is reported again

  enum class Result { Accepted, Aborted };

  Parser(Lexer& lexer, Diagnostics& diagnostics, ParserSemantics* semantics = nullptr);

  // A compiler of a used module lets hard errors reach the compiler that used it.
  void setPropagateHardErrors(bool on) { propagateHardErrors_ = on; }

  Result parse();

  // For semantic actions that resynchronise like the separators do.
  void resetRecovery() { countdown_ = 0; }
  int recoveryCountdown() const { return countdown_; }
  Lexer& lexer() { return lexer_; }
  Diagnostics& diagnostics() { return diagnostics_; }

 private:
  struct Abort {};

  void push(int state, SemValue& value);  // takes the value
  void fetch();
  int actionFor(int state, int token) const;
  bool canShift(int token);
  int choosePseudoToken();
  int noAction(int state);
  bool reduceWithActions(int rule);  // false: the action failed, recover
  void finishReduce(const grammar::Rule& rule, SemValue* result);
  void recover();
  void runMissing(const grammar::Rule& rule);

  Lexer& lexer_;
  Diagnostics& diagnostics_;
  ParserSemantics* semantics_;
  bool propagateHardErrors_ = false;

  std::unique_ptr<int16_t[]> states_;
  std::vector<SemValue> values_;  // cells up to the deepest index reached so far
  SemValue& cell(int i);
  int sp_ = 0;  // index of the top entry
  int countdown_ = 0;
  int lookahead_ = -1;  // -1: none fetched
  SemValue lookaheadValue_;
  int pending_ = -1;    // real token waiting behind an inserted pseudo-token
  SemValue pendingValue_;
  std::vector<int16_t> scratch_;
};

}  // namespace kx
