// The code emitter: appending and inserting instructions (insertion shifts
// fixups and the recent-instruction ring), patching, the peephole fusions,
// fixups of forward references, and the allocation of global, local and
// string storage.
#include <cstring>
#include <cstdio>
#include <cstdlib>

#include "compiler/compiler.h"
#include "compiler/messages.h"
#include "vm/errors.h"
#include "vm/machine.h"
#include "vm/strings.h"

namespace kx {

namespace {
// memcpy reads and writes 4-byte values in host byte order at any alignment, which code bytes do
// not guarantee.
void put32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }
int32_t get32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
}  // namespace

// The next append offset is the machine's code size. CodeSize also tolerates a missing machine,
// returning 0.
int32_t TKXCompiler::Here() const { return vm_->CodeSize; }
int32_t TKXCompiler::CodeSize() const { return vm_ ? vm_->CodeSize : 0; }

Op TKXCompiler::OpAt(int32_t offset) const { return static_cast<Op>(vm_->memory()[offset]); }

// Each 4-byte operand follows the 1-byte opcode. For an instruction at offset 20, operand index 2
// occupies bytes 29 to 32.
int32_t TKXCompiler::OperandAt(int32_t offset, int index) const {
  return get32(vm_->memory() + offset + 1 + 4 * index);
}

// Writes that would not fit inside the code are ignored. Patching index 0 at offset 20 needs a
// code size of at least 25.
void TKXCompiler::Patch(int32_t offset, int32_t value, int index) {
  if (offset < 0 || offset + 5 + 4 * index > vm_->CodeSize) return;
  put32(vm_->memory() + offset + 1 + 4 * index, value);
}

// Marks a jump target. Fusion never merges an instruction emitted at or before the label into an
// earlier one, so code reached by a jump is never rewritten as part of an instruction before it.
int32_t TKXCompiler::Label() {
  emit_.barrier = Here();
  return emit_.barrier;
}

// Only offsets recorded by recent EmitAt or EmitReal calls count. Text instructions and code
// emitted before the ring wrapped are never fusion partners.
bool TKXCompiler::inRing(int32_t offset) const {
  for (int i = 0; i < emit_.ringCount; ++i)
    if (emit_.ring[i] == offset) return true;
  return false;
}

// Peephole fusions: the new instruction rewrites the one before it.
bool TKXCompiler::tryFuse(int32_t offset, Op op, int32_t a) {
  // Fusion rewrites the previous instruction's opcode or operand and emits nothing, and the caller
  // gets back offset, which is still the code end. Candidates are checked by size: 1 byte back,
  // then 5, then 9 for FPUSHC. For example, a PUSH at 40 followed by a POP requested at 41 turns
  // byte 40 into MOVE, and the code stays 41 bytes long.
  if (offset <= 0 || offset <= emit_.barrier) return false;
  switch (op) {
    case Op::PUSH: case Op::POP: case Op::FPOP: case Op::ITOF: case Op::ADDC: case Op::BYPOP: case Op::WPOP: break;
    default: return false;
  }
  uint8_t* code = vm_->memory();
  auto setOp = [&](int32_t at, Op to) { code[at] = static_cast<uint8_t>(to); };
  int32_t p = offset - 1;
  // A recent one-byte instruction found here decides alone. If no pair matches, longer
  // instructions further back are not tried.
  if (p >= emit_.barrier && inRing(p)) {
    Op prev = OpAt(p);
    if (prev == Op::PUSH && op == Op::POP) return setOp(p, Op::MOVE), true;
    if (prev == Op::FPUSH && op == Op::FPOP) return setOp(p, Op::FMOVE), true;
    if (prev == Op::BYPUSH && op == Op::BYPOP) return setOp(p, Op::BYMOVE), true;
    if (prev == Op::WPUSH && op == Op::WPOP) return setOp(p, Op::WMOVE), true;
    return false;
  }
  p = offset - 5;
  if (p >= emit_.barrier && p >= 0 && inRing(p)) {
    Op prev = OpAt(p);
    int32_t n = OperandAt(p);
    switch (op) {
      case Op::ITOF: if (prev == Op::PUSHC) return setOp(p, Op::PUSHCFL), true; break;
      case Op::POP: if (prev == Op::PUSHC) return setOp(p, Op::SETC), true; break;
      case Op::ADDC:
        // The added constant is folded into the address operand. LOCAL 16 followed by ADDC 4
        // becomes LOCAL 12, while GLOBAL 100 followed by ADDC 8 becomes GLOBAL 108.
        if (prev == Op::LOCAL || prev == Op::ARG) return Patch(p, n - a), true;
        if (prev == Op::GLOBAL || prev == Op::STRING || prev == Op::LOCALSTR) return Patch(p, n + a), true;
        break;
      case Op::PUSH:
        if (prev == Op::GLOBAL) return setOp(p, Op::PUSHGLB), true;
        if (prev == Op::LOCAL) return setOp(p, Op::PUSHLOC), true;
        if (prev == Op::ARG) return setOp(p, Op::PUSHARG), true;
        // Fusions can chain. A PUSHARG left by an earlier ARG and PUSH fusion becomes PUSHREF on
        // the next PUSH.
        if (prev == Op::PUSHARG) return setOp(p, Op::PUSHREF), true;
        break;
      default: break;
    }
    return false;
  }
  // FPUSHC carries an 8-byte double, so it starts 9 bytes back.
  p = offset - 9;
  if (op == Op::FPOP && p >= emit_.barrier && p >= 0 && inRing(p) && OpAt(p) == Op::FPUSHC)
    return setOp(p, Op::FSETC), true;
  return false;
}

// Keeps the map of identifiers with fixups up to date, so shiftFixups visits only those. An entry
// whose table generation still matches needs nothing. Otherwise the identifier is looked up by
// identity in the three tables. An identifier from any other table marks the map stale, and the
// next shift rebuilds it.
void TKXCompiler::noteFixupHolder(TKXIdentifier& id) {
  if (emit_.fixupHoldersStale) return;  // the rebuild will find it
  if (auto it = emit_.fixupHolders.find(&id);
      it != emit_.fixupHolders.end() && it->second.generation == it->second.table->Generation())
    return;  // noted already, and still the same identifier
  for (TKXIdentifiers* table : {scopes_->Globals.get(), &scopes_->ModulePrivate, &scopes_->Locals})
    if (table->FindItem(id.Name) == &id) {
      emit_.fixupHolders[&id] = {table, table->Generation()};
      return;
    }
  emit_.fixupHoldersStale = true;  // not one of our tables' own: look at everything
}

// Moves every pending fixup at or behind offset by length bytes.
void TKXCompiler::shiftFixups(int32_t offset, int32_t length) {
  // The rebuild collects every identifier in the three tables that has fixups, stamped with its
  // table's current generation.
  if (emit_.fixupHoldersStale) {
    emit_.fixupHolders.clear();
    for (TKXIdentifiers* table : {scopes_->Globals.get(), &scopes_->ModulePrivate, &scopes_->Locals})
      for (int32_t i = 0; i < table->Count(); ++i) {
        TKXIdentifier& id = table->Item(i);
        if (!id.Fixups.empty()) emit_.fixupHolders[&id] = {table, table->Generation()};
      }
    emit_.fixupHoldersStale = false;
  }
  for (auto it = emit_.fixupHolders.begin(); it != emit_.fixupHolders.end();) {
    TKXIdentifier* id = it->first;
    // The generation first: an identifier of a replaced table is gone.
    if (it->second.generation != it->second.table->Generation() || id->Fixups.empty()) {
      it = emit_.fixupHolders.erase(it);
      continue;
    }
    for (int32_t& f : id->Fixups)
      if (f != 0 && f >= offset) f += length;
    ++it;
  }
}

// The stop-address check comes first, then the capacity check on code plus data plus the new
// bytes. The code tail is moved to make room. Returns the offset just past the new instruction.
int32_t TKXCompiler::insert(int32_t offset, Op op, const uint8_t* operands, int32_t operandBytes) {
  if (opt(kOptStopAtAddress) && offset >= stopAddress_) hard(msg::StopMark);
  const int32_t length = 1 + operandBytes;
  if (int64_t(vm_->CodeSize) + (*data_).size() * 0 + vm_->DataSize + length > TKXVM::MemoryCapacity)
    hard(msg::OutOfMemory);
  uint8_t* code = vm_->memory();
  if (offset < vm_->CodeSize) std::memmove(code + offset + length, code + offset, vm_->CodeSize - offset);
  code[offset] = static_cast<uint8_t>(op);
  if (operandBytes) std::memcpy(code + offset + 1, operands, operandBytes);
  // This is decided before CodeSize grows. A plain append at the code end moves nothing.
  const bool inserted = offset < vm_->CodeSize;
  vm_->CodeSize += length;
  if (inserted) {
    // No fixup lies beyond maxFixup, so insertions after it skip the shift. The bound grows with
    // the insertion so it keeps covering fixups that moved.
    if (offset <= emit_.maxFixup) {
      shiftFixups(offset, length);
      emit_.maxFixup += length;
    }
    for (int i = 0; i < emit_.ringCount; ++i)
      if (emit_.ring[i] >= offset) emit_.ring[i] += length;
    if (emit_.allocAt >= offset) emit_.allocAt += length;
    if (emit_.sallocAt >= offset) emit_.sallocAt += length;
  }
  return offset + length;
}

// With optimization on, fusion is tried before the offset enters the ring. The operand count comes
// from the opcode's kind: kInt1, kInt2 and kInt3 give 4, 8 and 12 bytes, and any other kind writes
// no operands even when arguments are passed. The ring is circular, so the oldest offset is
// overwritten.
int32_t TKXCompiler::EmitAt(int32_t offset, Op op, int32_t a, int32_t b, int32_t c) {
  if (opt(kOptOptimize)) {
    if (tryFuse(offset, op, a)) return offset;
  }
  uint8_t ops[12];
  put32(ops, a), put32(ops + 4, b), put32(ops + 8, c);
  const uint8_t kind = kOpInfo[static_cast<uint8_t>(op)].kind;
  const int32_t bytes = kind == kInt1 ? 4 : kind == kInt2 ? 8 : kind == kInt3 ? 12 : 0;
  if (opt(kOptOptimize)) {
    emit_.ring[emit_.ringIndex] = offset;
    emit_.ringIndex = (emit_.ringIndex + 1) % int(emit_.ring.size());
    if (emit_.ringCount < int(emit_.ring.size())) ++emit_.ringCount;
  }
  return insert(offset, op, ops, bytes);
}

// Returns the offset at which emission started, for later patching.
int32_t TKXCompiler::Emit(Op op, int32_t a, int32_t b, int32_t c) {
  int32_t at = Here();
  EmitAt(at, op, a, b, c);
  return at;
}

// A real constant is never fused on arrival, but its offset enters the ring so a following FPOP
// can fuse with an FPUSHC.
int32_t TKXCompiler::EmitReal(int32_t offset, Op op, double x) {
  if (opt(kOptOptimize)) {
    emit_.ring[emit_.ringIndex] = offset;
    emit_.ringIndex = (emit_.ringIndex + 1) % int(emit_.ring.size());
    if (emit_.ringCount < int(emit_.ring.size())) ++emit_.ringCount;
  }
  uint8_t ops[8];
  std::memcpy(ops, &x, 8);
  return insert(offset, op, ops, 8);
}

// Operand layout is slot (4 bytes), length (4 bytes), the text bytes, then a terminating zero.
// "abc" gives 12 operand bytes and 13 bytes in all. Text instructions never enter the ring.
int32_t TKXCompiler::EmitText(int32_t offset, Op op, int32_t slot, std::string_view text) {
  std::vector<uint8_t> ops(9 + text.size());
  put32(ops.data(), slot);
  put32(ops.data() + 4, int32_t(text.size()));
  if (!text.empty()) std::memcpy(ops.data() + 8, text.data(), text.size());
  ops.back() = 0;
  return insert(offset, op, ops.data(), int32_t(ops.size()));
}

// Moves the tail left and zeroes the freed bytes at the end. Fixups, ring offsets and allocation
// marks are not adjusted here.
void TKXCompiler::removeCode(int32_t offset, int32_t length) {
  uint8_t* code = vm_->memory();
  std::memmove(code + offset, code + offset + length, vm_->CodeSize - offset - length);
  vm_->CodeSize -= length;
  std::memset(code + vm_->CodeSize, 0, length);
}

// Entries are taken from the back and patched with the identifier's address. A zero entry ends the
// loop and leaves any entries before it in the list.
void TKXCompiler::ResolveFixups(TKXIdentifier& id) {
  while (!id.Fixups.empty()) {
    int32_t f = id.Fixups.back();
    id.Fixups.pop_back();
    if (f == 0) break;
    Patch(f, id.Address);
  }
}

// Storage: string variables take string slots (local or global), other
// variables bytes of the frame or of the data image.
int32_t TKXCompiler::allocSize(const TValueDesc& desc, int64_t size) {
  const int64_t aligned = AlignedSize(size);
  // A string takes aligned/4 slots and its address is 4 times the first slot. With 3 local slots
  // used, an aligned size of 8 returns address 12 and leaves 5 slots used.
  if (desc.BaseType == btString) {
    const int64_t slots = aligned / 4;
    if (scopes_->InProc) {
      if (emit_.localStrings + slots > TKXVM::StringCapacity) hard(msg::TooManyStrings);
      int32_t address = 4 * emit_.localStrings;
      emit_.localStrings += int32_t(slots);
      return address;
    }
    if (vm_->StringCount + slots > TKXVM::StringCapacity) hard(msg::TooManyStrings);
    int32_t address = 4 * vm_->StringCount;
    vm_->StringCount += int32_t(slots);
    return address;
  }
  // For a local, the frame size grows first and the new total is returned: a frame of 8 with an
  // aligned size of 4 returns 12. A global instead gets the old DataSize, so DataSize 16 with an
  // aligned size of 8 returns 16 and leaves DataSize at 24.
  if (scopes_->InProc) {
    if (emit_.localSize + aligned > TKXVM::MemoryCapacity) hard(msg::OutOfMemory);
    emit_.localSize += int32_t(aligned);
    return emit_.localSize;
  }
  if (int64_t(vm_->DataSize) + vm_->CodeSize + aligned > TKXVM::MemoryCapacity) hard(msg::OutOfMemory);
  int32_t address = vm_->DataSize;
  vm_->DataSize += int32_t(aligned);
  return address;
}

int32_t TKXCompiler::AllocVar(const TValueDesc& desc) { return allocSize(desc, scopes_->SizeOf(desc)); }

// A base type whose size is 0 still gets 4 bytes.
int32_t TKXCompiler::AllocTemp(uint8_t baseType) {
  TValueDesc d = TypeDesc(baseType);
  return allocSize(d, BaseSize(baseType) ? BaseSize(baseType) : 4);
}

// The opcode is chosen by two facts: whether the compiler is inside a procedure, and whether the
// value is a string.
void TKXCompiler::EmitAddress(int32_t address, uint8_t baseType) {
  if (scopes_->InProc) Emit(baseType == btString ? Op::LOCALSTR : Op::LOCAL, address);
  else Emit(baseType == btString ? Op::STRING : Op::GLOBAL, address);
}

void TKXCompiler::emitVariableAddress(const TKXIdentifier& id) {
  switch (id.Kind) {
    case ikLocalVar: Emit(Op::LOCAL, id.Address); break;
    case ikGlobalVar: Emit(Op::GLOBAL, id.Address); break;
    case ikGlobalString: Emit(Op::STRING, id.Address); break;
    case ikLocalString: Emit(Op::LOCALSTR, id.Address); break;
    case ikArgument: Emit(Op::ARG, id.Address); break;
    // A reference argument pushes the pointer stored in the argument. An open array also pushes
    // the argument word 4 bytes further on.
    case ikRefArgument:
      Emit(Op::PUSHARG, id.Address);
      if (id.Desc.OpenArray) Emit(Op::PUSHARG, id.Address + 4);
      break;
    default: break;
  }
}

// Machine errors from adding a symbol become hard compile errors.
void TKXCompiler::addSymbol(std::string_view name, int32_t value, std::string_view type) {
  try {
    vm_->AddSymbol(name, value, type);
  } catch (const EKXVMError& e) {
    hard(e.what());
  }
}

// External slots for every external that is called somewhere.
void TKXCompiler::assignExternals(TKXIdentifiers& table) {
  for (int32_t i = 0; i < table.Count(); ++i) {
    TKXIdentifier& id = table.Item(i);
    if ((id.Kind != ikExternal && id.Kind != ikExternalMethod) || id.Fixups.empty()) continue;
    if (vm_->ExternalCount >= TKXVM::ExternalCapacity) hard(msg::TooManyExternals);
    int32_t index = vm_->AddExternal(id.ExternalName);
    id.Address = 8 * index + 4;
    for (int32_t f : id.Fixups)
      if (f) Patch(f, id.Address);
    id.Fixups.clear();
  }
}

// Every nonzero fixup of every identifier is patched with its address, and the list is emptied.
void TKXCompiler::resolveAllFixups(TKXIdentifiers& table) {
  for (int32_t i = 0; i < table.Count(); ++i) {
    TKXIdentifier& id = table.Item(i);
    for (int32_t f : id.Fixups)
      if (f) Patch(f, id.Address);
    id.Fixups.clear();
  }
}

}  // namespace kx
