// The opcode table (its stack effects run, and the instruction table of the
// docs that follows it), the assembler and the disassembler.
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "tests/unit/interp_harness.h"
#include "vm/frame_layout.h"

using namespace kx;
using namespace kx::test;

namespace {

TEST(Opcodes, TableIsCompleteAndConsistent) {
  std::set<std::string> names;
  for (int i = 0; i < kOpCount; ++i) {
    names.insert(kOpInfo[i].mnemonic);
    Op op;
    ASSERT_TRUE(opcodeByMnemonic(kOpInfo[i].mnemonic, op));
    EXPECT_EQ(int(op), i);
  }
  EXPECT_EQ(names.size(), 125u);
  // A sample of the encoding.
  EXPECT_EQ(int(Op::HALT), 0);
  EXPECT_EQ(int(Op::ENTER), 15);
  EXPECT_EQ(int(Op::BFUNC), 105);
  EXPECT_EQ(int(Op::WMOVE), 124);
  EXPECT_EQ(opInfo(Op::ENTER).kind, kInt3);
  EXPECT_EQ(opInfo(Op::SPUSHC).kind, kSlotText);
  EXPECT_EQ(opInfo(Op::FSETC).kind, kReal);
  EXPECT_EQ(opInfo(Op::AXCHG).kind, kInt2);
  const int lengths[] = {1, 5, 9, 13, 10, 9};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(instructionLength(uint8_t(k)), lengths[k]);
}

// The instruction table of docs/interpreter.md as the opcode table gives it.
std::string instructionTable() {
  static const char* const operands[] = {"", "n", "n, m", "n, m, k", "n, text", "x"};
  std::string t = "| op | mnemonic | operands | stack | meaning |\n|---:|---|---|---|---|\n";
  for (int i = 0; i < kOpCount; ++i) {
    const OpInfo& o = kOpInfo[i];
    t += "| " + std::to_string(i) + " | " + o.mnemonic + " | " + operands[o.kind] + " | `" + o.stackEffect +
         "` | " + o.meaning + " |\n";
  }
  return t;
}

TEST(Opcodes, EveryInstructionHasAStackEffectAndAMeaning) {
  for (const OpInfo& o : kOpInfo) {
    SCOPED_TRACE(o.mnemonic);
    const std::string_view effect = o.stackEffect;
    // "varies", or what is taken and what is left on either side of one "--".
    const size_t dashes = effect.find("--");
    EXPECT_TRUE(effect == "varies" || (dashes != effect.npos && effect.find("--", dashes + 2) == effect.npos &&
                                       (dashes == 0 || effect[dashes - 1] == ' ') &&
                                       (dashes + 2 == effect.size() || effect[dashes + 2] == ' ')))
        << effect;
    EXPECT_GT(std::string_view(o.meaning).size(), 3u);
    EXPECT_EQ(std::string_view(o.meaning).find('|'), std::string_view::npos);
  }
}

// The cells a stack effect's items take: a Real two, a frame nine, others
// one; -1 for an item whose size the operands decide.
int effectCells(std::string_view items) {
  int cells = 0;
  size_t i = 0;
  while (i < items.size()) {
    const size_t end = std::min(items.find(' ', i), items.size());
    const std::string_view item = items.substr(i, end - i);
    if (item == "bytes" || item == "args") return -1;
    cells += item == "frame" ? int(TryFrame::kBytes / 4) : (item == "r" || item == "q" || item == "p") ? 2 : 1;
    i = end + 1;
  }
  return cells;
}

TEST(Opcodes, StackEffectsAreWhatTheInstructionsDo) {
  // Each instruction of a fixed effect runs once on operands that let it
  // succeed; the stack pointer before and after must differ by what its
  // effect says.  LOCAL 64 is a zeroed cell holding a one-character string,
  // good as an address of an integer, a Real or a string slot; the high cell
  // of the result area (ARG -4) holds its address, for PUSHREF.
  const std::map<std::string, std::string> operands = {
      {"JUMP", "next"},    {"JUMPT", "next"},    {"JUMPF", "next"},  {"CALL", "next"},
      {"TRY", "next"},     {"JUMPREL", "5"},     {"JUMPTREL", "5"},  {"JUMPFREL", "5"},
      {"PUSHREF", "-4"},   {"SARGPOP", "0, 0"},  {"FOR", "next, 1"}, {"ARRAY", "1, 1, 4"},
  };
  const std::map<char, std::string> values = {
      {'a', "LOCAL 64"}, {'d', "LOCAL 64"}, {'v', "PUSHC 3"}, {'w', "PUSHC 3"}, {'r', "PUSHCFL 3"},
      {'q', "PUSHCFL 3"}, {'s', "PUSHC 0"},  {'t', "PUSHC 0"},  {'c', "PUSHC 65"}, {'i', "PUSHC 1"},
      {'h', "PUSHC 1"},   {'l', "PUSHC 1"},  {'o', "PUSHC next"},
  };
  // Those that end the run or a handler's context, or need a FOR to return to.
  const std::set<std::string> skipped = {"HALT", "EXCEPT", "RAISE", "NEXT"};
  int checked = 0;
  for (int op = 0; op < kOpCount; ++op) {
    const OpInfo& o = kOpInfo[op];
    const std::string_view effect = o.stackEffect;
    const size_t dashes = effect.find("--");
    if (skipped.count(o.mnemonic) || dashes == effect.npos) continue;
    const std::string_view in = effect.substr(0, dashes == 0 ? 0 : dashes - 1);
    const std::string_view out = effect.substr(std::min(dashes + 3, effect.size()));
    const int taken = effectCells(in), left = effectCells(out);
    if (taken < 0 || left < 0) continue;
    SCOPED_TRACE(std::string(o.mnemonic) + " " + std::string(effect));
    std::string code =
        "ENTER 0, 128, 8\nLOCAL 64\nCLEAR 64\nARG -4\nLOCAL 64\nPOP\n"
        "LOCAL 64\nPUSHC 65\nCHTOS 0\nSPOP\nPUSHC 3\nSAVE\n";
    for (size_t i = 0; i < in.size(); i += 2) code += values.at(in[i]) + "\n";
    code += "GLOBAL 0\nSTACK 4\nPOP\n";
    code += o.mnemonic;
    const auto given = operands.find(o.mnemonic);
    switch (o.kind) {
      case kInt1: code += " " + (given != operands.end() ? given->second : "4"); break;
      case kInt2: case kInt3: code += " " + operands.at(o.mnemonic); break;
      case kSlotText: code += " 0, \"hi\""; break;
      case kReal: code += " 1.5"; break;
      default: break;
    }
    code += "\nnext: GLOBAL 4\nSTACK 4\nPOP\nHALT 0";
    Machine m(code);
    Outcome run = m.run();
    ASSERT_TRUE(run.ok) << run.message << " at " << run.address;
    EXPECT_EQ(int32_t(m.global(0)) - int32_t(m.global(4)), 4 * (left - taken));
    ++checked;
  }
  EXPECT_GT(checked, 90);  // the skips above must not swallow the table
}

TEST(Opcodes, DocumentedInstructionTableFollowsTheOpcodeTable) {
  // docs/ lies beside units/ in the source tree.
  const std::filesystem::path doc = std::filesystem::path(KX_SOURCE_UNITS_DIR).parent_path() / "docs" / "interpreter.md";
  std::ifstream in(doc);
  ASSERT_TRUE(in) << doc;
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  const std::string begin = "<!-- instruction table: begin -->\n", end = "<!-- instruction table: end -->";
  const size_t b = s.find(begin), e = s.find(end);
  ASSERT_TRUE(b != s.npos && e != s.npos && b < e) << "no instruction table markers in " << doc;
  EXPECT_EQ(s.substr(b + begin.size(), e - b - begin.size()), instructionTable())
      << "The table between the markers of " << doc << " should read:\n"
      << instructionTable();
}

TEST(Assembler, EncodesEveryKindAndResolvesLabels) {
  std::vector<uint8_t> code = assemble(
      "start: PUSHC -2       ; comment\n"
      "  jumprel start\n"
      "  ENTER 1, 0x10, 3\n"
      "  SPUSHC 4, \"a;b,\\\"c\\\"\\x01\"\n"
      "  FPUSHC 0.5\n"
      "  CALL start+5\n"
      "  .byte 200, 1\n"
      "  .int end\n"
      "end: RET",
      100);
  const std::vector<uint8_t> expected = {
      20, 0xFE, 0xFF, 0xFF, 0xFF,                                             // PUSHC -2
      10, 0xFB, 0xFF, 0xFF, 0xFF,                                             // JUMPREL -5
      15, 1, 0, 0, 0, 0x10, 0, 0, 0, 3, 0, 0, 0,                              // ENTER 1, 16, 3
  };
  ASSERT_GE(code.size(), 23u);
  EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + 23, code.begin()));
  Instruction s = decodeInstruction(code.data(), code.size(), 23);
  ASSERT_TRUE(s.valid);
  EXPECT_EQ(s.op, Op::SPUSHC);
  EXPECT_EQ(s.operand[0], 4);
  EXPECT_EQ(s.text, std::string_view("a;b,\"c\"\x01", 8));
  EXPECT_EQ(s.length, 18);
  Instruction f = decodeInstruction(code.data(), code.size(), 41);
  EXPECT_EQ(f.op, Op::FPUSHC);
  EXPECT_EQ(f.real, 0.5);
  Instruction c = decodeInstruction(code.data(), code.size(), 50);
  EXPECT_EQ(c.op, Op::CALL);
  EXPECT_EQ(c.operand[0], 105);
  EXPECT_EQ(code[55], 200);
  int32_t endLabel;
  std::memcpy(&endLabel, code.data() + 57, 4);
  EXPECT_EQ(endLabel, 100 + 61);
  EXPECT_EQ(code.back(), uint8_t(Op::RET));
}

TEST(Assembler, DisassemblyAssemblesBackToTheSameBytes) {
  // Every opcode once, with operands of its kind, then stray bytes.
  std::string source;
  for (int i = 0; i < kOpCount; ++i) {
    source += kOpInfo[i].mnemonic;
    switch (kOpInfo[i].kind) {
      case kInt1: source += " -7"; break;
      case kInt2: source += " 1, 2147483647"; break;
      case kInt3: source += " -2147483648, 0, 9"; break;
      case kSlotText: source += " 8, \"x\\\\y\\n\""; break;
      case kReal: source += " -1.25e-300"; break;
      default: break;
    }
    source += "\n";
  }
  source += ".byte 125, 255\n";
  std::vector<uint8_t> code = assemble(source);
  std::string listing = disassemble(code.data(), code.size());
  EXPECT_EQ(assemble(listing), code);
  // A cut-off instruction is shown as a raw byte.
  std::vector<uint8_t> cut = {uint8_t(Op::PUSHC), 200, 2};
  EXPECT_EQ(disassemble(cut.data(), cut.size()), ".byte 20\n.byte 200\n.byte 2\n");
  EXPECT_EQ(disassemble(code.data(), 6, true), "0\tHALT -7\n5\tNOP\n");
}

TEST(Assembler, ReportsErrorsWithTheirLine) {
  const struct {
    const char* source;
    int line;
  } cases[] = {
      {"NOP\nFROB 1", 2},        {"PUSHC", 1},           {"PUSHC 1, 2", 1},     {"JUMP nowhere", 1},
      {"a: NOP\na: NOP", 2},     {"SPUSHC 0, \"x", 1},   {"FPUSHC one", 1},     {"PUSHC 0x1FFFFFFFF", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    try {
      assemble(c.source);
      ADD_FAILURE() << "assembled";
    } catch (const AssemblyError& e) {
      EXPECT_EQ(e.line, c.line) << e.what();
    }
  }
}

}  // namespace
