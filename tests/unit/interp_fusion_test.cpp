// Fused sequences against the same instructions run one by one.
//
// For every sequence the decoder fuses, programs are generated with good and
// bad operands (addresses outside memory, indexes out of range, huge Reals),
// with different stack contents before it (integers, Reals, an address, an
// empty frame), and entered at each of its instructions.  Each program runs
// three ways: the normal run (fused), a budgeted fused run and a budgeted run
// with nothing fused.  Results, error messages, error addresses and the data
// the program leaves must be the same.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/unit/interp_harness.h"
#include "vm/threaded_code.h"

using namespace kx;
using namespace kx::test;

namespace {

struct Observed {
  Outcome outcome;
  std::vector<uint8_t> data;
};

bool operator==(const Observed& x, const Observed& y) {
  return x.outcome.ok == y.outcome.ok && x.outcome.result == y.outcome.result &&
         x.outcome.message == y.outcome.message && x.outcome.address == y.outcome.address && x.data == y.data;
}

std::string describe(const Observed& o) {
  std::string s = o.outcome.ok ? "ok " + std::to_string(o.outcome.result) : o.outcome.message;
  s += " | data";
  for (size_t i = 96; i < 112 && i < o.data.size(); ++i) s += " " + std::to_string(o.data[i]);
  return s;
}

// Operand texts to try for an instruction of a fused sequence.
std::vector<std::string> operandsFor(Op op) {
  switch (op) {
    case Op::PUSHC: return {"5", "-1", "0"};
    case Op::GLOBAL: return {"0", "8", "0x7FFFFFF0"};
    case Op::PUSHGLB: return {"0", "16", "0x7FFFFFF0"};
    case Op::LOCAL: return {"4", "16", "0x7FFFFFF0"};
    case Op::PUSHLOC: return {"4", "8", "0x7FFFFFF0"};
    case Op::ARG:
    case Op::PUSHARG: return {"4", "8", "0x7FFFFFF0"};
    case Op::ARRAY: return {"0, 3, 4", "1, 2, 8", "5, 9, 4"};
    case Op::FPUSHC: return {"2.5", "0", "1e308"};
    case Op::JUMPF: return {"after", "100000"};
    default: return {""};
  }
}

// Stack contents before the sequence.
const char* const kSetups[] = {
    "PUSHC 7\nPUSHC 3\n",
    "FPUSHC 1.5\nFPUSHC 0.25\n",
    "GLOBAL 24\nPUSHC 9\n",
    "GLOBAL 24\nFPUSHC 3.0\n",
    "PUSHC 0x7FFFFFFF\nPUSHC 0\n",
    "",
};

// A procedure with two arguments and initialised locals and globals runs
// setup, jumps to instruction `entry` of the sequence, and stores the top
// three cells in globals 100..111.
std::string program(const std::vector<std::string>& lines, const char* setup, size_t entry) {
  std::string s =
      "PUSHC 11\nPUSHC 22\nCALL p\nHALT 1\n"
      "p: ENTER 8, 16, 0\n"
      "GLOBAL 0\nSETC 2\nGLOBAL 8\nFSETC 1.5\nGLOBAL 16\nSETC 1\n"
      "LOCAL 4\nSETC 1\nLOCAL 8\nSETC 2\nLOCAL 16\nFSETC 0.5\n";
  s += setup;
  s += "JUMP i" + std::to_string(entry) + "\n";
  for (size_t i = 0; i < lines.size(); ++i) s += "i" + std::to_string(i) + ": " + lines[i] + "\n";
  s += "after: GLOBAL 100\nPOPR\nGLOBAL 104\nPOPR\nGLOBAL 108\nPOPR\nHALT 0\n";
  return s;
}

Observed observe(Machine& m, int how) {
  std::fill_n(m.globalBytes(0), 128, uint8_t(0));
  Observed o;
  try {
    if (how == 0) o.outcome.result = m.vm->Execute(0, nullptr, 0);
    else if (how == 1) o.outcome.result = executeWithBudget(*m.vm, 0, nullptr, 0, 100000);
    else o.outcome.result = executeUnfused(*m.vm, 0, nullptr, 0, 100000);
    o.outcome.ok = true;
  } catch (const EKXVMError& e) {
    o.outcome.message = e.message();
    o.outcome.address = e.Address;
  }
  o.data.assign(m.globalBytes(0), m.globalBytes(0) + 128);
  return o;
}

TEST(InterpFusion, EveryFusedSequenceMatchesItsInstructionsRunOneByOne) {
  for (const FusionPattern& p : fusionPatterns()) {
    // Every combination of operand choices.
    std::vector<std::vector<std::string>> choices;
    for (int k = 0; k < p.count; ++k) choices.push_back(operandsFor(p.ops[size_t(k)]));
    std::vector<size_t> pick(choices.size(), 0);
    for (;;) {
      std::vector<std::string> lines;
      for (size_t k = 0; k < choices.size(); ++k) {
        std::string line = mnemonic(p.ops[k]);
        if (!choices[k][pick[k]].empty()) line += " " + choices[k][pick[k]];
        lines.push_back(line);
      }
      for (const char* setup : kSetups)
        for (size_t entry = 0; entry < lines.size(); ++entry) {
          const std::string source = program(lines, setup, entry);
          Machine m(source);
          const Observed fused = observe(m, 0), counted = observe(m, 1), single = observe(m, 2);
          if (!(fused == single) || !(counted == single)) {
            ADD_FAILURE() << p.name << "\n"
                          << source << "\nfused:    " << describe(fused) << "\nbudgeted: " << describe(counted)
                          << "\none by one: " << describe(single);
            return;
          }
        }
      size_t k = 0;
      while (k < pick.size() && ++pick[k] == choices[k].size()) pick[k++] = 0;
      if (k == pick.size()) break;
    }
  }
}

// Pairs the loop joins as it runs (an address and the load through it, a
// comparison and the branch on it, a result and its store) against the
// same instructions apart.
TEST(InterpFusion, PairsJoinedWhileRunningMatchTheInstructionsApart) {
  const char* const cases[] = {
      // short-circuit "and": comparison, DUPTOP, JUMPFREL
      "PUSHC 1\nPUSHC 2\nLT\nDUPTOP\nJUMPFREL 11\nPUSHC 5\nAND\nGLOBAL 100\nPOPR\nHALT 0",
      "PUSHC 3\nPUSHC 2\nLT\nDUPTOP\nJUMPFREL 11\nPUSHC 5\nAND\nGLOBAL 100\nPOPR\nHALT 0",
      "PUSHC 3\nPUSHC 2\nLT\nDUPTOP\nJUMPFREL 100000\nHALT 0",
      "FPUSHC 3\nFPUSHC 2\nFGT\nNOT\nDUPTOP\nJUMPFREL 6\nHALT 1\nGLOBAL 100\nPOPR\nHALT 0",
      "PUSHC 3\nPUSHC 2\nEQ\nNOT\nJUMPF 100000\nHALT 0",
      // the last operand of a complete "and", with and without its branch
      "PUSHC -1\nPUSHC 1\nPUSHC 2\nLT\nAND\nJUMPF no\nHALT 1\nno: HALT 2",
      "PUSHC -1\nPUSHC 3\nPUSHC 2\nLT\nAND\nJUMPF no\nHALT 1\nno: HALT 2",
      "PUSHC 0\nFPUSHC 3\nFPUSHC 2\nFGT\nNOT\nAND\nJUMPF no\nHALT 1\nno: HALT 2",
      "PUSHC -1\nFPUSHC 3\nFPUSHC 2\nFGT\nNOT\nAND\nJUMPF 100000\nHALT 1",
      "PUSHC 6\nPUSHC 1\nPUSHC 2\nLT\nAND\nGLOBAL 100\nPOPR\nHALT 0",
      "PUSHC 1\nPUSHC 2\nLT\nAND\nHALT 0",
      // results stored at once, and stores through bad addresses
      "GLOBAL 100\nPUSHC 6\nPUSHC 7\nMUL\nPOP\nHALT 0",
      "PUSHC 0x7FFFFFF0\nPUSHC 6\nPUSHC 7\nMUL\nPOP\nHALT 0",
      "GLOBAL 100\nFPUSHC 6\nFPUSHC 7\nFMUL\nFPOP\nHALT 0",
      "PUSHC 0x7FFFFFF0\nFPUSHC 6\nFPUSHC 7\nFDIV\nFPOP\nHALT 0",
      "GLOBAL 100\nPUSHC 6\nPUSHC 0\nDIV\nPOP\nHALT 0",
      "FPUSHC 6\nFPUSHC 7\nFMUL\nFPOP\nHALT 0",
      // element addresses feeding PUSH, FPUSH, SETC and MOVE
      "GLOBAL 100\nPUSHC 1\nARRAY 0, 3, 4\nSETC 9\nGLOBAL 96\nGLOBAL 100\nPUSHC 1\nARRAY 0, 3, 4\nMOVE\nHALT 0",
      "GLOBAL 100\nPUSHC 7\nARRAY 0, 3, 4\nSETC 9\nHALT 0",
      "PUSHC 0x7FFFFFF0\nPUSHC 1\nARRAY 0, 3, 4\nSETC 9\nHALT 0",
      "GLOBAL 96\nPUSHC 0x7FFFFFF0\nPUSHC 1\nARRAY 0, 3, 4\nMOVE\nHALT 0",
      // At the top level no locals are reserved: LOCAL n names stack cells
      // that the pushes of a sequence write, and that later code can read.
      "GLOBAL 0\nPUSHLOC 4\nARRAY 0, 3, 4\nPUSH\nGLOBAL 100\nPOPR\nHALT 0",
      "LOCAL 8\nPUSHLOC 4\nPUSHC 1\nADD\nPOP\nGLOBAL 100\nPUSHLOC 8\nPOP\nHALT 0",
      "PUSHC 1\nPUSHC 2\nLT\nJUMPF n\nn: GLOBAL 100\nPUSHLOC 4\nPOP\nHALT 0",
      "PUSHC 1\nPUSHC 2\nLT\nNOT\nJUMPF n\nn: GLOBAL 100\nPUSHLOC 4\nPOP\nHALT 0",
      "PUSHC 7\nPUSHC 3\nPUSHC 4\nMUL\nADD\nGLOBAL 100\nPUSHLOC 8\nPOP\nHALT 0",
      "GLOBAL 8\nFSETC 1.5\nFPUSHC 2\nGLOBAL 8\nFPUSH\nFMUL\nGLOBAL 100\nPUSHLOC 12\nPOP\nHALT 0",
      "GLOBAL 8\nFSETC 1.5\nGLOBAL 100\nGLOBAL 8\nFPUSH\nFPUSHC 3\nFMUL\nFPOP\nGLOBAL 104\nPUSHLOC 12\nPOP\nHALT 0",
  };
  for (const char* code : cases) {
    SCOPED_TRACE(code);
    Machine m(code);
    const Observed fused = observe(m, 0), counted = observe(m, 1), single = observe(m, 2);
    EXPECT_TRUE(fused == single) << "fused: " << describe(fused) << "\none by one: " << describe(single);
    EXPECT_TRUE(counted == single) << "budgeted: " << describe(counted) << "\none by one: " << describe(single);
  }
}

// Falling off the end of the code right after a fused sequence blames its
// last instruction, as it does for the instructions one by one.
TEST(InterpFusion, FallingOffAfterAFusedSequenceBlamesItsLastInstruction) {
  const struct {
    const char* code;
    int32_t at;
  } cases[] = {
      {"PUSHC 1\nPUSHC 2\nSUB", 10},
      {"PUSHC 1\nPUSHGLB 0\nPUSHC 3\nLT", 15},
      {"GLOBAL 0\nPUSHGLB 0\nPUSHC 1\nADD\nPOP", 16},
      {"FPUSHC 1\nFPUSHC 2\nFMUL", 18},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    Machine m(c.code);
    Outcome o = m.run();
    ASSERT_FALSE(o.ok);
    EXPECT_EQ(o.message, runtimeError("Memory access violation", c.at));
  }
}

}  // namespace
