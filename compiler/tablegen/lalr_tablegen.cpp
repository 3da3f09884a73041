// Build tool: turns the LALR(1) automaton that bison describes in XML into the
// C++ tables of the parse driver.
//
//   lalr_tablegen GRAMMAR.y AUTOMATON.xml OUT.h OUT.cpp
//
// Bison numbers rules, symbols and states; this tool copies those numbers.
// The XML carries no action code, so the action words of each rule (see the
// comment at the top of grammar.y) are read from the grammar file itself and
// matched to bison's rule numbers: rules are numbered in the order they are
// written, each mid-rule action becoming an empty rule numbered just before
// the rule that contains it.  Both descriptions are cross-checked, so a
// grammar construct this reader does not understand stops the build instead
// of shifting every action by one.  The symbols of each rule, by their own
// name or a [name] given in the grammar, become the constants of
// grammar::pos through which the actions read their values.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "lalr_tablegen: %s\n", why.c_str());
  std::exit(1);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// ---- The action words of grammar.y ----------------------------------------

struct GrammarRule {
  std::string lhs;
  int length = 0;   // symbols on the right-hand side (a mid-rule symbol counts)
  int visible = 0;  // values the action sees: length, or the prefix of a mid-rule
  std::vector<std::string> words;
  std::vector<std::string> names;  // of the symbols so far: [name] or the symbol; "" for a mid-rule point
};

// "Symbol[name]" -> {"Symbol", "name"}; "Symbol" -> {"Symbol", "Symbol"}.
std::pair<std::string, std::string> splitName(const std::string& item) {
  size_t open = item.find('[');
  if (open == std::string::npos) return {item, item};
  return {item.substr(0, open), item.substr(open + 1, item.size() - open - 2)};
}

std::vector<std::string> tokenizeRules(const std::string& text) {
  size_t start = text.find("\n%%");
  if (start == std::string::npos) fail("grammar has no rules section");
  start += 3;
  size_t end = text.find("\n%%", start);
  if (end == std::string::npos) end = text.size();
  std::vector<std::string> out;
  for (size_t i = start; i < end;) {
    char c = text[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (text.compare(i, 2, "/*") == 0) {
      size_t close = text.find("*/", i + 2);
      if (close == std::string::npos) fail("unterminated comment");
      i = close + 2;
    } else if (text.compare(i, 2, "//") == 0) {
      while (i < end && text[i] != '\n') ++i;
    } else if (c == '{') {
      size_t close = text.find('}', i);
      if (close == std::string::npos) fail("unterminated action");
      out.push_back(text.substr(i, close - i + 1));
      i = close + 1;
    } else if (c == '[') {  // a symbol's name for the actions: Expression[limit]
      size_t close = text.find(']', i);
      if (close == std::string::npos || out.empty()) fail("unterminated symbol name");
      out.back() += text.substr(i, close - i + 1);
      i = close + 1;
    } else if (c == ':' || c == '|' || c == ';') {
      out.emplace_back(1, c);
      ++i;
    } else if (c == '%' || c == '_' || c == '$' || std::isalnum(static_cast<unsigned char>(c))) {
      size_t j = i + 1;
      while (j < end && (text[j] == '_' || text[j] == '.' || std::isalnum(static_cast<unsigned char>(text[j])))) ++j;
      out.push_back(text.substr(i, j - i));
      i = j;
    } else {
      fail(std::string("unexpected character in rules: ") + c);
    }
  }
  return out;
}

std::vector<std::string> actionWords(const std::string& block) {
  std::istringstream in(block.substr(1, block.size() - 2));
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

std::vector<GrammarRule> readGrammarRules(const std::string& text) {
  std::vector<std::string> toks = tokenizeRules(text);
  std::vector<GrammarRule> rules;
  size_t i = 0;
  while (i < toks.size()) {
    std::string lhs = toks[i++];
    if (i >= toks.size() || toks[i] != ":") fail("expected ':' after " + lhs);
    ++i;
    for (;;) {
      // One alternative up to '|' or ';'.
      std::vector<std::string> items;
      while (i < toks.size() && toks[i] != "|" && toks[i] != ";") items.push_back(toks[i++]);
      if (i >= toks.size()) fail("rule " + lhs + " not terminated");
      GrammarRule rule;
      rule.lhs = lhs;
      for (size_t k = 0; k < items.size(); ++k) {
        const std::string& item = items[k];
        if (item == "%empty") continue;
        if (item == "%prec") { ++k; continue; }
        if (item[0] == '%') fail("unsupported directive in rule: " + item);
        auto [symbol, name] = splitName(item);
        if (symbol[0] == '{') {
          if (k + 1 == items.size()) {
            rule.words = actionWords(symbol);
          } else {  // mid-rule action: an empty rule of its own
            GrammarRule mid;
            mid.lhs = "$@";
            mid.visible = rule.length;
            mid.words = actionWords(symbol);
            mid.names = rule.names;
            rules.push_back(mid);
            ++rule.length;
            rule.names.push_back(symbol == name ? "" : name);
          }
          continue;
        }
        ++rule.length;
        rule.names.push_back(name);
      }
      rule.visible = rule.length;
      rules.push_back(rule);
      if (toks[i++] == ";") break;
    }
  }
  return rules;
}

// ---- The automaton of the XML report ---------------------------------------

std::string attr(const std::string& line, const std::string& name) {
  std::string key = name + "=\"";
  size_t p = line.find(key);
  if (p == std::string::npos) return {};
  p += key.size();
  size_t q = line.find('"', p);
  std::string raw = line.substr(p, q - p);
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '&') { out += raw[i]; continue; }
    size_t semi = raw.find(';', i);
    std::string ent = raw.substr(i, semi - i + 1);
    out += ent == "&lt;" ? "<" : ent == "&gt;" ? ">" : ent == "&amp;" ? "&" : ent == "&quot;" ? "\"" : "'";
    i = semi;
  }
  return out;
}

std::string element(const std::string& line, const std::string& tag) {
  std::string open = "<" + tag + ">";
  size_t p = line.find(open);
  if (p == std::string::npos) return {};
  p += open.size();
  return line.substr(p, line.find('<', p) - p);
}

struct XmlRule {
  std::string lhs;
  int length = 0;
};

struct State {
  std::vector<std::pair<std::string, int>> shifts, gotos, reductions;  // symbol, target/rule
  int defaultRule = -1;                                                  // 0 = accept
};

struct Automaton {
  std::vector<XmlRule> rules;
  std::map<int, std::string> terminals, nonterminals;  // symbol number -> name
  std::vector<State> states;
};

Automaton readAutomaton(const std::string& text) {
  Automaton a;
  std::istringstream in(text);
  std::string line;
  State* state = nullptr;
  XmlRule* rule = nullptr;
  while (std::getline(in, line)) {
    if (line.find("<rule number=") != std::string::npos) {
      int n = std::atoi(attr(line, "number").c_str());
      if (n != static_cast<int>(a.rules.size())) fail("rules out of order in XML");
      a.rules.emplace_back();
      rule = &a.rules.back();
    } else if (rule && line.find("<lhs>") != std::string::npos) {
      rule->lhs = element(line, "lhs");
    } else if (rule && line.find("<symbol>") != std::string::npos) {
      ++rule->length;
    } else if (line.find("</rule>") != std::string::npos) {
      rule = nullptr;
    } else if (line.find("<terminal ") != std::string::npos) {
      a.terminals[std::atoi(attr(line, "symbol-number").c_str())] = attr(line, "name");
    } else if (line.find("<nonterminal ") != std::string::npos) {
      a.nonterminals[std::atoi(attr(line, "symbol-number").c_str())] = attr(line, "name");
    } else if (line.find("<state number=") != std::string::npos) {
      int n = std::atoi(attr(line, "number").c_str());
      if (n != static_cast<int>(a.states.size())) fail("states out of order in XML");
      a.states.emplace_back();
      state = &a.states.back();
    } else if (state && line.find("<transition ") != std::string::npos) {
      auto entry = std::make_pair(attr(line, "symbol"), std::atoi(attr(line, "state").c_str()));
      (attr(line, "type") == "shift" ? state->shifts : state->gotos).push_back(entry);
    } else if (state && line.find("<reduction ") != std::string::npos) {
      if (attr(line, "enabled") != "true") continue;
      std::string r = attr(line, "rule");
      int ruleNo = r == "accept" ? 0 : std::atoi(r.c_str());
      std::string sym = attr(line, "symbol");
      if (sym == "$default") state->defaultRule = ruleNo;
      else state->reductions.emplace_back(sym, ruleNo);
    }
  }
  if (a.states.empty() || a.rules.empty()) fail("no automaton in XML");
  return a;
}

// ---- Output -----------------------------------------------------------------

std::string cxxName(const std::string& symbol) {
  if (symbol == "$end") return "End";
  if (symbol == "error") return "Error";
  if (symbol == "$undefined" || symbol == "\"invalid token\"") return "Undefined";
  return symbol;
}

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) fail("usage: lalr_tablegen GRAMMAR.y AUTOMATON.xml OUT.h OUT.cpp");
  std::vector<GrammarRule> grammar = readGrammarRules(readFile(argv[1]));
  Automaton a = readAutomaton(readFile(argv[2]));

  // Rule 0 is bison's $accept: Goal $end; the grammar's rules follow.
  if (grammar.size() + 1 != a.rules.size()) fail("rule count differs between grammar and XML");
  for (size_t i = 0; i < grammar.size(); ++i) {
    const XmlRule& x = a.rules[i + 1];
    const GrammarRule& g = grammar[i];
    bool mid = g.lhs == "$@";
    bool lhsOk = mid ? (x.lhs.rfind("$@", 0) == 0 || x.lhs.rfind("@", 0) == 0) : x.lhs == g.lhs;
    if (!lhsOk || x.length != g.length) fail("rule " + std::to_string(i + 1) + " (" + x.lhs + ") does not match the grammar");
  }

  int terminalCount = a.terminals.rbegin()->first + 1;
  int symbolCount = a.nonterminals.rbegin()->first + 1;
  int nonterminalCount = symbolCount - terminalCount;
  std::map<std::string, int> symbolNumber;
  std::vector<std::string> names(symbolCount);
  for (auto& [n, name] : a.terminals) symbolNumber[name] = n, names[n] = name;
  for (auto& [n, name] : a.nonterminals) symbolNumber[name] = n, names[n] = name;
  for (int n = 0; n < terminalCount; ++n)
    if (names[n].empty()) names[n] = "$undefined";

  // Semantic action ids in order of first use, and the parse-level words.
  std::vector<std::string> actions{"None"};
  std::map<std::string, int> actionId{{"None", 0}};
  struct RuleOut { int lhs, length, visible, action, ops; };
  std::vector<RuleOut> rulesOut;
  rulesOut.push_back({symbolNumber["$accept"], a.rules[0].length, a.rules[0].length, 0, 0});
  static const std::map<std::string, int> kOps{{"reset", 1}, {"pushback", 2}, {"missing", 4}, {"missing_stmt", 8}};
  for (size_t i = 0; i < grammar.size(); ++i) {
    const GrammarRule& g = grammar[i];
    RuleOut r{symbolNumber[a.rules[i + 1].lhs], g.length, g.visible, 0, 0};
    for (const std::string& w : g.words) {
      if (auto op = kOps.find(w); op != kOps.end()) { r.ops |= op->second; continue; }
      if (!std::isupper(static_cast<unsigned char>(w[0]))) fail("unknown parse operation '" + w + "'");
      if (r.action) fail("two semantic actions in one rule: " + w);
      auto [it, added] = actionId.emplace(w, static_cast<int>(actions.size()));
      if (added) actions.push_back(w);
      r.action = it->second;
    }
    rulesOut.push_back(r);
  }

  // The positions of the values each action sees, by name.  A name that
  // repeats within a rule, or that the rules of one action place apart,
  // names nothing.
  std::vector<std::map<std::string, int>> positions(actions.size());
  std::vector<std::set<std::string>> unclear(actions.size());
  for (size_t i = 0; i < grammar.size(); ++i) {
    const int id = rulesOut[i + 1].action;
    if (!id) continue;
    const GrammarRule& g = grammar[i];
    std::map<std::string, int> seen;
    for (int k = 0; k < g.visible; ++k) {
      const std::string& name = g.names[size_t(k)];
      if (name.empty() || name[0] == '$' || name == "error") continue;
      if (seen.count(name)) unclear[size_t(id)].insert(name);
      seen[name] = k;
    }
    for (auto& [name, k] : seen) {
      auto [it, added] = positions[size_t(id)].emplace(name, k);
      if (!added && it->second != k) unclear[size_t(id)].insert(name);
    }
  }

  int stateCount = static_cast<int>(a.states.size());
  std::vector<std::vector<int>> action(stateCount, std::vector<int>(terminalCount, 0));
  std::vector<std::vector<int>> go(stateCount, std::vector<int>(nonterminalCount, -1));
  std::vector<int> defaults(stateCount, -1), consistent(stateCount, 0);
  for (int s = 0; s < stateCount; ++s) {
    const State& st = a.states[s];
    for (auto& [sym, target] : st.shifts) {
      int n = symbolNumber.at(sym);
      if (target <= 0 || target > 32767) fail("shift target out of range");
      action[s][n] = target;
    }
    for (auto& [sym, target] : st.gotos) go[s][symbolNumber.at(sym) - terminalCount] = target;
    for (auto& [sym, rule] : st.reductions) {
      if (rule <= 0) fail("explicit accept");
      action[s][symbolNumber.at(sym)] = -rule;
    }
    defaults[s] = st.defaultRule;
    consistent[s] = st.defaultRule >= 0 && st.shifts.empty() && st.reductions.empty();
  }

  // Header.
  std::ofstream h(argv[3]);
  h << "// Generated by compiler/tablegen from compiler/grammar.y; do not edit.\n#pragma once\n\n#include <cstdint>\n\n"
       "namespace kx::grammar {\n\n";
  h << "// Terminal symbols: the codes the lexer returns.\nnamespace tok {\nenum : int16_t {\n";
  for (int n = 0; n < terminalCount; ++n) h << "  " << cxxName(names[n]) << " = " << n << ",\n";
  h << "};\n}  // namespace tok\n\n";
  h << "// Nonterminal symbols (symbol numbers).\nnamespace sym {\nenum : int16_t {\n";
  for (int n = terminalCount; n < symbolCount; ++n)
    if (names[n][0] != '$' && names[n][0] != '@') h << "  " << names[n] << " = " << n << ",\n";
  h << "};\n}  // namespace sym\n\n";
  h << "// Semantic actions named in the grammar.\nenum class Action : uint16_t {\n";
  for (const std::string& name : actions) h << "  " << name << ",\n";
  h << "};\n\n";
  h << "// Where an action finds the value of a symbol of its rule: rhs[pos::Action::name], the name\n"
       "// being the symbol's own or its [name] in grammar.y.  Names that repeat within a rule, or that\n"
       "// the rules of one action place apart, are left out.\nnamespace pos {\n";
  for (size_t id = 1; id < actions.size(); ++id) {
    std::string names;
    for (auto& [name, k] : positions[id])
      if (!unclear[id].count(name)) names += (names.empty() ? " " : ", ") + name + " = " + std::to_string(k);
    if (!names.empty()) h << "namespace " << actions[id] << " {\ninline constexpr int" << names << ";\n}\n";
  }
  h << "}  // namespace pos\n\n";
  h << "// Parse-level operations of a rule, run by the driver itself.\nenum RuleOp : uint8_t {\n"
       "  kOpReset = 1,             // recovery countdown back to 0\n"
       "  kOpPushback = 2,          // the closing keyword is scanned again\n"
       "  kOpMissing = 4,           // report the rule's pseudo-token\n"
       "  kOpMissingStatement = 8,  // the same between statements\n};\n\n";
  h << "struct Rule {\n  int16_t lhs;      // symbol number of the left-hand side\n"
       "  uint8_t length;   // symbols popped by the reduction\n"
       "  uint8_t visible;  // values the action sees (a mid-rule action sees the prefix)\n"
       "  Action action;\n  uint8_t ops;      // RuleOp bits\n};\n\n";
  h << "inline constexpr int kStateCount = " << stateCount << ";\n";
  h << "inline constexpr int kTerminalCount = " << terminalCount << ";\n";
  h << "inline constexpr int kNonterminalCount = " << nonterminalCount << ";\n";
  h << "inline constexpr int kRuleCount = " << rulesOut.size() << ";\n";
  h << "inline constexpr int kActionCount = " << actions.size() << ";\n\n";
  h << "// kAction[state][terminal]: 0 error, > 0 shift to that state, < 0 reduce by rule -value.\n";
  h << "extern const int16_t kAction[kStateCount][kTerminalCount];\n";
  h << "// kGoto[state][nonterminal - kTerminalCount]: target state, -1 none.\n";
  h << "extern const int16_t kGoto[kStateCount][kNonterminalCount];\n";
  h << "// Reduction taken when the lookahead has no entry: a rule, 0 accept, -1 none.\n";
  h << "extern const int16_t kDefaultRule[kStateCount];\n";
  h << "// 1 when the default reduction is the state's only action: taken without a lookahead.\n";
  h << "extern const uint8_t kConsistent[kStateCount];\n";
  h << "extern const Rule kRules[kRuleCount];\n";
  h << "extern const char* const kSymbolNames[kTerminalCount + kNonterminalCount];\n";
  h << "extern const char* const kActionNames[kActionCount];\n\n}  // namespace kx::grammar\n";
  if (!h) fail("cannot write header");

  std::ofstream c(argv[4]);
  std::string header = argv[3];
  c << "// Generated by compiler/tablegen from compiler/grammar.y; do not edit.\n#include \"compiler/"
    << header.substr(header.find_last_of('/') + 1) << "\"\n\nnamespace kx::grammar {\n\n";
  c << "const int16_t kAction[kStateCount][kTerminalCount] = {\n";
  for (int s = 0; s < stateCount; ++s) {
    c << "  {";
    for (int t = 0; t < terminalCount; ++t) c << action[s][t] << (t + 1 < terminalCount ? "," : "");
    c << "},\n";
  }
  c << "};\n\nconst int16_t kGoto[kStateCount][kNonterminalCount] = {\n";
  for (int s = 0; s < stateCount; ++s) {
    c << "  {";
    for (int t = 0; t < nonterminalCount; ++t) c << go[s][t] << (t + 1 < nonterminalCount ? "," : "");
    c << "},\n";
  }
  c << "};\n\nconst int16_t kDefaultRule[kStateCount] = {";
  for (int s = 0; s < stateCount; ++s) c << (s % 20 ? "" : "\n  ") << defaults[s] << ",";
  c << "\n};\n\nconst uint8_t kConsistent[kStateCount] = {";
  for (int s = 0; s < stateCount; ++s) c << (s % 40 ? "" : "\n  ") << consistent[s] << ",";
  c << "\n};\n\nconst Rule kRules[kRuleCount] = {\n";
  for (const RuleOut& r : rulesOut)
    c << "  {" << r.lhs << ", " << r.length << ", " << r.visible << ", Action::" << actions[r.action] << ", " << r.ops
      << "},\n";
  c << "};\n\nconst char* const kSymbolNames[kTerminalCount + kNonterminalCount] = {\n";
  for (const std::string& name : names) c << "  " << quoted(name) << ",\n";
  c << "};\n\nconst char* const kActionNames[kActionCount] = {\n";
  for (const std::string& name : actions) c << "  " << quoted(name) << ",\n";
  c << "};\n\n}  // namespace kx::grammar\n";
  if (!c) fail("cannot write tables");
  return 0;
}
