// Decoding code into cells, and the cache of decodings.
#include "vm/threaded_code.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include <sys/mman.h>

namespace kx {
namespace {

#define KX_FUSION_OP(x) Op::x
#define KX_FUSION_OPS2(a, b) Op::a, Op::b
#define KX_FUSION_OPS3(a, b, c) Op::a, Op::b, Op::c
#define KX_FUSION_OPS4(a, b, c, d) Op::a, Op::b, Op::c, Op::d
#define KX_FUSION_OPS5(a, b, c, d, e) Op::a, Op::b, Op::c, Op::d, Op::e
#define KX_FUSION_PICK(_1, _2, _3, _4, _5, name, ...) name
#define KX_FUSION_OPS(...) KX_FUSION_PICK(__VA_ARGS__, KX_FUSION_OPS5, KX_FUSION_OPS4, KX_FUSION_OPS3, KX_FUSION_OPS2, KX_FUSION_OP)(__VA_ARGS__)

// Bytes taken by the instruction at offset o; 1 for a byte that is not an
// opcode or a text that does not fit.
uint32_t lengthAt(const uint8_t* code, uint32_t codeSize, uint32_t o) {
  const uint8_t byte = code[o];
  if (!isOpcode(byte)) return 1;
  const uint8_t kind = kOpInfo[byte].kind;
  if (kind != kSlotText) return uint32_t(instructionLength(kind));
  int32_t len;
  std::memcpy(&len, code + o + 5, 4);
  if (len < 0 || uint64_t(o) + 10 + uint64_t(len) > codeSize) return 1;
  return 10 + uint32_t(len);
}

// Room for n cells.  A large program's cells (32 bytes a code byte) go on
// huge pages where the system offers them: faulting in 4 KiB pages one by
// one took longer than decoding.
CodeCell* allocateCells(size_t n) {
  constexpr size_t kHugePage = size_t(2) << 20;
  const size_t bytes = n * sizeof(CodeCell);
  const size_t align = bytes >= kHugePage ? kHugePage : alignof(CodeCell);
  const size_t rounded = (bytes + align - 1) / align * align;
  void* p = std::aligned_alloc(align, rounded);
  if (!p) throw std::bad_alloc();
  if (align == kHugePage) madvise(p, rounded, MADV_HUGEPAGE);  // a hint: failure is harmless
  return static_cast<CodeCell*>(p);
}

}  // namespace

void ThreadedCode::CellsDeleter::operator()(CodeCell* p) const noexcept { std::free(p); }

const std::vector<FusionPattern>& fusionPatterns() {
  static const std::vector<FusionPattern> patterns = [] {
    std::vector<FusionPattern> p;
#define KX_FUSION_PATTERN(name, ...)                               \
  {                                                                \
    const Op ops[] = {KX_FUSION_OPS(__VA_ARGS__)};                 \
    FusionPattern f{Fusion::name, #name, int(sizeof ops / sizeof ops[0]), {}}; \
    for (int k = 0; k < f.count; ++k) f.ops[size_t(k)] = ops[k];   \
    p.push_back(f);                                                \
  }
    KX_FUSIONS(KX_FUSION_PATTERN)
#undef KX_FUSION_PATTERN
    // Longest first, so a longer sequence wins over its prefix.
    std::stable_sort(p.begin(), p.end(),
                     [](const FusionPattern& x, const FusionPattern& y) { return x.count > y.count; });
    return p;
  }();
  return patterns;
}

std::shared_ptr<const ThreadedCode> decodeThreaded(const uint8_t* code, uint32_t codeSize, uint32_t fetchLimit,
                                                   const HandlerTable& handlers, bool fuse) {
  auto t = std::make_shared<ThreadedCode>();
  t->codeSize = codeSize;
  t->fetchLimit = fetchLimit;
  t->labels = handlers.byByte;
  t->source.assign(code, code + fetchLimit + 12);
  t->cells.reset(allocateCells(size_t(fetchLimit) + kTailCells));
  CodeCell* cells = t->cells.get();
  // The patterns by their first opcode, longest first within each.
  static const auto byFirst = [] {
    std::array<std::vector<const FusionPattern*>, 256> index;
    for (const FusionPattern& p : fusionPatterns()) index[size_t(p.ops[0])].push_back(&p);
    return index;
  }();
  for (uint32_t o = 0; o < fetchLimit; ++o) {
    CodeCell& c = cells[o];
    c.op = code[o];
    std::memcpy(&c.a, code + o + 1, 4);
    std::memcpy(&c.b, code + o + 5, 4);
    std::memcpy(&c.c, code + o + 9, 4);
    c.handler = handlers.byByte[c.op];
    if (!fuse || !isOpcode(c.op)) continue;
    for (const FusionPattern* p : byFirst[c.op]) {
      uint32_t at = o;
      int k = 0;
      for (; k < p->count; ++k) {
        if (at >= fetchLimit || code[at] != uint8_t(p->ops[size_t(k)])) break;
        at += lengthAt(code, codeSize, at);
      }
      if (k == p->count) {
        c.handler = handlers.fused[size_t(p->fusion)];
        break;
      }
    }
  }
  // The tail: whoever steps onto a tail cell is blamed.  Any offset whose
  // instruction ends there could have, but the instructions of a straight
  // read from offset 0 are the ones a program runs, so they come first.
  std::array<int64_t, kTailCells> blame;
  blame.fill(-1);
  for (uint32_t o = fetchLimit > 13 ? fetchLimit - 13 : 0; o < fetchLimit; ++o) {
    uint32_t end = o + lengthAt(code, codeSize, o);
    if (end >= fetchLimit && end - fetchLimit < kTailCells) blame[end - fetchLimit] = o;
  }
  for (uint32_t o = 0; o < fetchLimit;) {
    uint32_t end = o + lengthAt(code, codeSize, o);
    if (end >= fetchLimit && end - fetchLimit < kTailCells) blame[end - fetchLimit] = o;
    o = end;
  }
  for (uint32_t k = 0; k < kTailCells; ++k) {
    CodeCell& c = cells[fetchLimit + k];
    c = CodeCell{};
    c.op = 0xFF;
    c.handler = handlers.fellOff;
    c.a = int32_t(blame[k] >= 0 ? blame[k] : (fetchLimit > 0 ? fetchLimit - 1 : 0));
  }
  return t;
}

std::vector<bool> instructionStarts(const uint8_t* code, uint32_t codeSize) {
  std::vector<bool> starts(codeSize, false);
  for (uint32_t o = 0; o < codeSize;) {
    const uint32_t len = lengthAt(code, codeSize, o);
    if (isOpcode(code[o]) && uint64_t(o) + len <= codeSize) starts[o] = true;
    o += len;
  }
  return starts;
}

std::shared_ptr<const ThreadedCode> threadedFor(const uint8_t* code, uint32_t codeSize, uint32_t fetchLimit,
                                                const HandlerTable& handlers) {
  static std::mutex mutex;
  static std::array<std::shared_ptr<const ThreadedCode>, 4> recent;  // most recent first
  // Only the code itself is compared: the bytes after it (operands of a
  // malformed last instruction) lie in the data area, which every run
  // changes.
  const size_t bytes = std::min<size_t>(size_t(fetchLimit) + 12, codeSize);
  {
    std::lock_guard lock(mutex);
    for (size_t i = 0; i < recent.size(); ++i) {
      const auto& e = recent[i];
      if (e && e->labels == handlers.byByte && e->codeSize == codeSize && e->fetchLimit == fetchLimit &&
          std::memcmp(e->source.data(), code, bytes) == 0) {
        std::rotate(recent.begin(), recent.begin() + long(i), recent.begin() + long(i) + 1);
        return recent[0];
      }
    }
  }
  auto decoded = decodeThreaded(code, codeSize, fetchLimit, handlers, true);
  std::lock_guard lock(mutex);
  std::rotate(recent.begin(), recent.end() - 1, recent.end());
  recent[0] = decoded;
  return decoded;
}

}  // namespace kx
