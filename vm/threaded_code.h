// The code of a run, decoded once into threaded form (internal to vm/).
//
// Every byte offset of the code area gets a cell: the handler to run, the
// three int32 that follow the byte there and the byte itself.  A cell per
// byte, not per instruction, keeps code offsets as they are: the cell of
// offset n is cells[n], so jumps, return addresses, TRY frames and error
// addresses stay byte offsets, and a jump into the middle of an instruction
// runs whatever the bytes there say, as it would undecoded.
//
// Common sequences of instructions get a fused handler in the cell of their
// first instruction (see KX_FUSIONS).  A fused handler runs the whole
// sequence in one step, with each instruction's checks made where that
// instruction is, so errors and their addresses are those of running the
// instructions one by one.  The cells of the later instructions are decoded
// as usual, for jumps that land on them.
//
// The cells past the end of the fetchable code (kTailCells of them) run the
// "fell off" handler; their a operand is the offset of the instruction to
// blame, the one that steps onto them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "vm/opcodes.h"

namespace kx {

struct alignas(32) CodeCell {
  const void* handler;
  int32_t a, b, c;  // the bytes after the opcode, as three int32 (a kind 5 double is a and b)
  uint8_t op;       // the byte at this offset (not an opcode when >= kOpCount)
};
static_assert(sizeof(CodeCell) == 32);

inline constexpr uint32_t kTailCells = 16;

// X(name, opcodes...): a fused handler for these instructions in a row
// (fuse_name in vm/interpreter_fused.inc).  The decoder takes the longest
// sequence that matches at an offset.
#define KX_FUSIONS(X)                              \
  X(PUSHC_ADD, PUSHC, ADD)                         \
  X(PUSHC_LT, PUSHC, LT)                           \
  X(PUSHC_GT, PUSHC, GT)                           \
  X(PUSHC_SUB, PUSHC, SUB)                         \
  X(PUSHC_MUL, PUSHC, MUL)                         \
  X(PUSHC_DIV, PUSHC, DIV)                         \
  X(PUSHC_MOD, PUSHC, MOD)                         \
  X(PUSHC_EQ, PUSHC, EQ)                           \
  X(PUSHGLB_ADD, PUSHGLB, ADD)                     \
  X(PUSHGLB_SUB, PUSHGLB, SUB)                     \
  X(PUSHGLB_MUL, PUSHGLB, MUL)                     \
  X(PUSHGLB_LT, PUSHGLB, LT)                       \
  X(PUSHGLB_GT, PUSHGLB, GT)                       \
  X(PUSHGLB_EQ, PUSHGLB, EQ)                       \
  X(PUSHLOC_ADD, PUSHLOC, ADD)                     \
  X(PUSHLOC_SUB, PUSHLOC, SUB)                     \
  X(PUSHLOC_MUL, PUSHLOC, MUL)                     \
  X(PUSHLOC_LT, PUSHLOC, LT)                       \
  X(PUSHLOC_GT, PUSHLOC, GT)                       \
  X(PUSHLOC_EQ, PUSHLOC, EQ)                       \
  X(PUSHARG_ADD, PUSHARG, ADD)                     \
  X(PUSHARG_SUB, PUSHARG, SUB)                     \
  X(PUSHARG_LT, PUSHARG, LT)                       \
  X(PUSHARG_GT, PUSHARG, GT)                       \
  X(GLOBAL_FPUSH_FADD, GLOBAL, FPUSH, FADD)        \
  X(GLOBAL_FPUSH_FSUB, GLOBAL, FPUSH, FSUB)        \
  X(GLOBAL_FPUSH_FMUL, GLOBAL, FPUSH, FMUL)        \
  X(GLOBAL_FPUSH_FDIV, GLOBAL, FPUSH, FDIV)        \
  X(LOCAL_FPUSH_FADD, LOCAL, FPUSH, FADD)          \
  X(LOCAL_FPUSH_FSUB, LOCAL, FPUSH, FSUB)          \
  X(LOCAL_FPUSH_FMUL, LOCAL, FPUSH, FMUL)          \
  X(LOCAL_FPUSH_FDIV, LOCAL, FPUSH, FDIV)          \
  X(GLOBAL_PUSHGLB_ARRAY, GLOBAL, PUSHGLB, ARRAY)  \
  X(GLOBAL_PUSHLOC_ARRAY, GLOBAL, PUSHLOC, ARRAY)  \
  X(GLOBAL_PUSHARG_ARRAY, GLOBAL, PUSHARG, ARRAY)  \
  X(LOCAL_PUSHLOC_POP, LOCAL, PUSHLOC, POP)        \
  X(LOCAL_PUSHARG_POP, LOCAL, PUSHARG, POP)        \
  X(LOCAL_PUSHGLB_POP, LOCAL, PUSHGLB, POP)        \
  X(GLOBAL_PUSHGLB_POP, GLOBAL, PUSHGLB, POP)      \
  X(GLOBAL_PUSHLOC_POP, GLOBAL, PUSHLOC, POP)      \
  X(ARG_PUSHLOC_POP, ARG, PUSHLOC, POP)            \
  X(LOCAL_INC, LOCAL, PUSHLOC, PUSHC, ADD, POP)    \
  X(LOCAL_DEC, LOCAL, PUSHLOC, PUSHC, SUB, POP)    \
  X(GLOBAL_INC, GLOBAL, PUSHGLB, PUSHC, ADD, POP)  \
  X(GLOBAL_DEC, GLOBAL, PUSHGLB, PUSHC, SUB, POP)  \
  X(ELEMENT_LOC_FADD, GLOBAL, PUSHLOC, ARRAY, FPUSH, FADD) \
  X(ELEMENT_LOC_FSUB, GLOBAL, PUSHLOC, ARRAY, FPUSH, FSUB) \
  X(ELEMENT_LOC_FMUL, GLOBAL, PUSHLOC, ARRAY, FPUSH, FMUL) \
  X(ELEMENT_GLB_FADD, GLOBAL, PUSHGLB, ARRAY, FPUSH, FADD) \
  X(ELEMENT_GLB_FSUB, GLOBAL, PUSHGLB, ARRAY, FPUSH, FSUB) \
  X(ELEMENT_GLB_FMUL, GLOBAL, PUSHGLB, ARRAY, FPUSH, FMUL) \
  X(FPUSHC_FADD, FPUSHC, FADD)                     \
  X(FPUSHC_FSUB, FPUSHC, FSUB)                     \
  X(FPUSHC_FMUL, FPUSHC, FMUL)                     \
  X(FPUSHC_FDIV, FPUSHC, FDIV)                     \
  X(FPUSHC_FLT, FPUSHC, FLT)                       \
  X(FPUSHC_FGT, FPUSHC, FGT)                       \
  X(GLOBAL_GLOBAL_FMOVE, GLOBAL, GLOBAL, FMOVE)    \
  X(PUSHGLB_PUSHC_LT, PUSHGLB, PUSHC, LT)         \
  X(PUSHGLB_PUSHC_GT, PUSHGLB, PUSHC, GT)         \
  X(PUSHGLB_PUSHC_EQ, PUSHGLB, PUSHC, EQ)         \
  X(PUSHLOC_PUSHC_LT, PUSHLOC, PUSHC, LT)         \
  X(PUSHLOC_PUSHC_GT, PUSHLOC, PUSHC, GT)         \
  X(PUSHLOC_PUSHC_EQ, PUSHLOC, PUSHC, EQ)         \
  X(PUSHARG_PUSHC_LT, PUSHARG, PUSHC, LT)         \
  X(PUSHARG_PUSHC_GT, PUSHARG, PUSHC, GT)         \
  X(PUSHGLB_PUSHGLB_LT, PUSHGLB, PUSHGLB, LT)     \
  X(PUSHGLB_PUSHGLB_GT, PUSHGLB, PUSHGLB, GT)     \
  X(PUSHLOC_PUSHLOC_LT, PUSHLOC, PUSHLOC, LT)     \
  X(PUSHLOC_PUSHLOC_GT, PUSHLOC, PUSHLOC, GT)     \
  X(PUSHARG_PUSHARG_LT, PUSHARG, PUSHARG, LT)     \
  X(GLOBAL_ADD2, GLOBAL, PUSHGLB, PUSHGLB, ADD, POP) \
  X(GLOBAL_SUB2, GLOBAL, PUSHGLB, PUSHGLB, SUB, POP) \
  X(LOCAL_ADD2, LOCAL, PUSHLOC, PUSHLOC, ADD, POP) \
  X(LOCAL_SUB2, LOCAL, PUSHLOC, PUSHLOC, SUB, POP) \
  X(GLOBALS_FADD, GLOBAL, FPUSH, GLOBAL, FPUSH, FADD) \
  X(GLOBALS_FSUB, GLOBAL, FPUSH, GLOBAL, FPUSH, FSUB) \
  X(GLOBALS_FMUL, GLOBAL, FPUSH, GLOBAL, FPUSH, FMUL) \
  X(LOCALS_FADD, LOCAL, FPUSH, LOCAL, FPUSH, FADD) \
  X(LOCALS_FSUB, LOCAL, FPUSH, LOCAL, FPUSH, FSUB) \
  X(LOCALS_FMUL, LOCAL, FPUSH, LOCAL, FPUSH, FMUL) \
  X(PUSHGLB_PUSHC_ADD, PUSHGLB, PUSHC, ADD)       \
  X(PUSHGLB_PUSHC_SUB, PUSHGLB, PUSHC, SUB)       \
  X(PUSHLOC_PUSHC_ADD, PUSHLOC, PUSHC, ADD)       \
  X(PUSHLOC_PUSHC_SUB, PUSHLOC, PUSHC, SUB)       \
  X(PUSHARG_PUSHC_ADD, PUSHARG, PUSHC, ADD)       \
  X(PUSHARG_PUSHC_SUB, PUSHARG, PUSHC, SUB)       \
  X(ARG_PUSHARG_POP, ARG, PUSHARG, POP)           \
  X(SCALE_GLOBAL, FPUSHC, GLOBAL, FPUSH, FMUL)    \
  X(SCALE_LOCAL, FPUSHC, LOCAL, FPUSH, FMUL)      \
  X(NOT_JUMPF, NOT, JUMPF)

enum class Fusion : uint16_t {
#define KX_FUSION_ENUM(name, ...) name,
  KX_FUSIONS(KX_FUSION_ENUM)
#undef KX_FUSION_ENUM
};
inline constexpr int kFusionCount = 0
#define KX_FUSION_COUNT(name, ...) +1
    KX_FUSIONS(KX_FUSION_COUNT)
#undef KX_FUSION_COUNT
    ;

struct FusionPattern {
  Fusion fusion;
  const char* name;
  int count;
  std::array<Op, 5> ops;
};
// The sequences of KX_FUSIONS, longest first.
const std::vector<FusionPattern>& fusionPatterns();

// The labels of one interpreter loop: a handler per byte value, the "fell
// off" handler and a handler per fusion.
struct HandlerTable {
  const void* const* byByte;  // 256 entries
  const void* fellOff;
  const void* const* fused;   // kFusionCount entries
};

struct ThreadedCode {
  uint32_t codeSize = 0;
  uint32_t fetchLimit = 0;         // cells below it are instructions
  const void* const* labels = nullptr;  // the loop whose labels the cells hold
  std::vector<uint8_t> source;     // the bytes decoded: fetchLimit + 12 of them
  struct CellsDeleter {
    void operator()(CodeCell* p) const noexcept;
  };
  std::unique_ptr<CodeCell[], CellsDeleter> cells;  // fetchLimit + kTailCells
};

// Decodes code (codeSize bytes; fetchLimit + 12 of them readable) for the
// loop whose handlers are given.  fuse = false keeps every instruction its
// own handler.
std::shared_ptr<const ThreadedCode> decodeThreaded(const uint8_t* code, uint32_t codeSize, uint32_t fetchLimit,
                                                   const HandlerTable& handlers, bool fuse);

// The offsets where instructions start in a straight read of the code from
// offset 0: each an opcode whose instruction fits in the code.
std::vector<bool> instructionStarts(const uint8_t* code, uint32_t codeSize);

// The decoded form of code for the loop of handlers, from a small cache of
// recent decodings (shared by all machines and threads; an entry is reused
// only when its bytes are still the same).
std::shared_ptr<const ThreadedCode> threadedFor(const uint8_t* code, uint32_t codeSize, uint32_t fetchLimit,
                                                const HandlerTable& handlers);

}  // namespace kx
