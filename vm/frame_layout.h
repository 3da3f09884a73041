// The frames the interpreter keeps on the value stack: the cells a run
// starts with, the call frame of CALL and ENTER, and the TRY frame.  The
// interpreter, the compiler and anything that walks frames take their
// offsets from here.
//
// The value stack grows down.  A frame is named by the address of its
// lowest cell and its fields lie at byte offsets upward from there; every
// field is one 32-bit cell.
#pragma once

#include <cstdint>

namespace kx {

// A run starts as if its code had been called: a result area at the top of
// the value stack, the arguments below it (their first byte on top) and a
// return address that ends the run below them.  The result area is the
// called code's ARG 0.
struct RunFrame {
  static constexpr uint32_t kResultBytes = 8;  // two cells: an integer (the low one) or a Real
  static constexpr uint32_t kEndOfRun = 0;     // the return address whose RET ends the run
};

// A call frame.  CALL pushes the return address; ENTER pushes the caller's
// registers below it, and the frame's localBase is the lowest of them:
//
//   argBase               ARG 0: a function's result, pushed by the caller
//   argBase - n           ARG n: the arguments, down to localBase + 24
//   localBase + 20        return address: the code offset after the CALL
//   localBase + 16        the caller's TRY chain
//   localBase + 12        the caller's argBase
//   localBase + 8         the caller's localBase
//   localBase + 4         the caller's string frame base
//   localBase + 0         the caller's string stack top
//   localBase - n         LOCAL n: the locals, down to localBase - their size
//
// RET restores the five registers, drops locals, frame and arguments (the
// stack pointer becomes argBase) and jumps to the return address.
struct CallFrame {
  static constexpr uint32_t kStrTop = 0;
  static constexpr uint32_t kStrBase = 4;
  static constexpr uint32_t kLocalBase = 8;
  static constexpr uint32_t kArgBase = 12;
  static constexpr uint32_t kTryChain = 16;
  static constexpr uint32_t kReturnAddress = 20;
  static constexpr uint32_t kSavedBytes = 20;   // what ENTER pushes
  static constexpr uint32_t kReturnBytes = 4;   // what CALL pushes
  static constexpr uint32_t kBytes = 24;        // the whole frame; the arguments start here
  static constexpr int32_t kResultArg = 0;      // ARG operand of a function's result
};
static_assert(CallFrame::kBytes == CallFrame::kSavedBytes + CallFrame::kReturnBytes);
static_assert(CallFrame::kReturnAddress == CallFrame::kSavedBytes);

// A TRY frame, pushed by TRY n; the TRY chain links the frames, innermost
// first.  When a failure is caught, the registers saved here come back, the
// frame and everything above it are dropped and the handler runs.
//
//   +0    the previous TRY frame (0: none)
//   +4    code offset of the TRY itself
//   +8    check word, kCheck ^ the frame's own address: a frame whose check
//         word does not match (the script overwrote it) is not used
//   +12   code offset of the handler: n + 1, past the EXCEPT at n
//   +16   save stack top
//   +20   string stack top
//   +24   string frame base
//   +28   localBase
//   +32   argBase
struct TryFrame {
  static constexpr uint32_t kPrevious = 0;
  static constexpr uint32_t kTryOffset = 4;
  static constexpr uint32_t kCheckWord = 8;
  static constexpr uint32_t kHandler = 12;
  static constexpr uint32_t kSaveTop = 16;
  static constexpr uint32_t kStrTop = 20;
  static constexpr uint32_t kStrBase = 24;
  static constexpr uint32_t kLocalBase = 28;
  static constexpr uint32_t kArgBase = 32;
  static constexpr uint32_t kBytes = 36;
  static constexpr uint32_t kCheck = 0x5452594Bu;  // "KYRT"
};

}  // namespace kx
