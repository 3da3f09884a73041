// Stream form of an identifier table, for the in-memory cache of the
// compiled standard declarations.
//
// Layout (little-endian, no padding):
//   "KXID" u32 version u32 payloadBytes, then the payload:
//   u8 allowDuplicates  u32 count  identifier...
//   identifier: text Name, u8 Kind, u8 IsSetter, u8 Used, u8 Assigned,
//     u8 MethodFlags, u32 n + n texts ParamNames, u32 n + n descs ParamTypes,
//     u32 n + n texts DefaultTexts, u32 n + n descs ParamDefaults,
//     u8 StdCall, u32 n + n i32 Fixups, desc Desc, i32 Address, i32 ArgCells,
//     text ExternalName, i32 Column, Line, ForwardLine, BodyLine, EndLine,
//     text Owner, i32 Size
//   desc: u8 Access, u8 DimCount, DimCount x (i32 Low, i32 High),
//     u8 hasTypeName [text TypeName], u8 OpenArray, u8 BaseType,
//     u8 BoolValue, value
//   value: for base type string u8 tag (0 nil, 1 text follows, 2 u32 index
//     into the identifier's DefaultTexts); otherwise its 8 raw bytes
//   text: u32 length + bytes
//
// The payload length lets the reader take exactly its bytes from a stream
// that goes on with other data (the cache follows the tables with the
// machine image).  The reader trusts nothing: no count or length may claim
// more than the payload bytes left or the limits in symbols.h, the payload
// is taken from the stream in steps (or decoded in place when the stream
// is a view of bytes in memory) and texts are cut from the bytes that were
// there, so a damaged length fails at the end of the data instead of
// allocating what it announces; the identifiers must be in
// table order; and the table is replaced only when the whole payload has
// been decoded.
#include <algorithm>
#include <cstring>
#include <istream>
#include <ostream>
#include <unordered_map>

#include "compiler/symbols.h"
#include "vm/errors.h"
#include "vm/machine.h"
#include "vm/view_stream.h"

namespace kx {

namespace {

constexpr char kMagic[4] = {'K', 'X', 'I', 'D'};
constexpr uint32_t kVersion = 1;

// --- Writing -------------------------------------------------------------------

constexpr uint32_t kMaxPayload = 1u << 30;

class Writer {
 public:
  void bytes(const void* p, size_t n) { buf_.append(static_cast<const char*>(p), n); }
  const std::string& data() const noexcept { return buf_; }
  void u8(uint8_t v) { bytes(&v, 1); }
  void u32(uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    bytes(b, 4);
  }
  void i32(int32_t v) { u32(uint32_t(v)); }
  void text(std::string_view s) {
    u32(uint32_t(s.size()));
    bytes(s.data(), s.size());
  }

  void desc(const TValueDesc& d, const TKXIdentifier* owner) {
    u8(d.Access);
    u8(d.DimCount);
    for (int i = 0; i < d.DimCount && i < kMaxDimensions; ++i) {
      i32(d.Low[i]);
      i32(d.High[i]);
    }
    u8(d.TypeName ? 1 : 0);
    if (d.TypeName) text(*d.TypeName);
    u8(d.OpenArray ? 1 : 0);
    u8(d.BaseType);
    u8(d.BoolValue);
    if (d.BaseType == btString) {
      int32_t own = owner ? owner->DefaultTextIndex(d.Value.Text) : -1;
      if (own >= 0) {
        u8(2);
        u32(uint32_t(own));
      } else if (d.Value.Text) {
        u8(1);
        text(*d.Value.Text);
      } else {
        u8(0);
      }
    } else {
      uint8_t raw[8];
      std::memcpy(raw, &d.Value, 8);
      bytes(raw, 8);
    }
  }

  void identifier(const TKXIdentifier& id) {
    text(id.Name);
    u8(id.Kind);
    u8(id.IsSetter);
    u8(id.Used);
    u8(id.Assigned);
    u8(id.MethodFlags);
    u32(uint32_t(id.ParamNames.size()));
    for (const std::string& s : id.ParamNames) text(s);
    u32(uint32_t(id.ParamTypes.size()));
    for (const TValueDesc& d : id.ParamTypes) desc(d, nullptr);
    u32(uint32_t(id.DefaultTexts.size()));
    for (const std::string& s : id.DefaultTexts) text(s);
    u32(uint32_t(id.ParamDefaults.size()));
    for (const TValueDesc& d : id.ParamDefaults) desc(d, &id);
    u8(id.StdCall);
    u32(uint32_t(id.Fixups.size()));
    for (int32_t f : id.Fixups) i32(f);
    desc(id.Desc, nullptr);
    i32(id.Address);
    i32(id.ArgCells);
    text(id.ExternalName);
    i32(id.Column);
    i32(id.Line);
    i32(id.ForwardLine);
    i32(id.BodyLine);
    i32(id.EndLine);
    text(id.Owner);
    i32(id.Size);
  }

 private:
  std::string buf_;
};

// --- Reading -------------------------------------------------------------------

[[noreturn]] void corrupt(const char* what) {
  throw EKXError(std::string("Corrupt symbol table stream: ") + what);
}

[[noreturn]] void truncated() { throw EKXError("Symbol table stream is truncated"); }

void readExactly(std::istream& in, void* p, size_t n) {
  in.read(static_cast<char*>(p), std::streamsize(n));
  if (size_t(in.gcount()) != n) truncated();
}

uint32_t readU32(std::istream& in) {
  uint8_t b[4];
  readExactly(in, b, 4);
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// Takes up to payload bytes from the stream in one piece, in steps so that a
// damaged length costs no more memory than the data that is really there.
std::string readPayload(std::istream& in, uint32_t payload) {
  constexpr size_t kStep = 256 * 1024;
  std::string data;
  std::streambuf* buf = in.rdbuf();
  while (buf && data.size() < payload) {
    size_t at = data.size();
    size_t part = std::min<size_t>(kStep, payload - at);
    data.resize(at + part);
    size_t got = size_t(std::max<std::streamsize>(0, buf->sgetn(data.data() + at, std::streamsize(part))));
    data.resize(at + got);
    if (got < part) break;
  }
  return data;
}

// Decodes the payload from the bytes readPayload took.  left() counts the
// payload bytes not yet decoded: nothing may claim more than that, and
// running past the bytes the stream really had is a truncated stream.
class Reader {
 public:
  Reader(std::string_view data, uint32_t payload, TKXTextPool& pool)
      : begin_(data.data()), at_(data.data()), end_(data.data() + std::min<size_t>(data.size(), payload)),
        payload_(payload), pool_(pool) {}

  size_t left() const noexcept { return payload_ - size_t(at_ - begin_); }
  // Bytes really there and not decoded yet: no more than left(), fewer when
  // the stream ended early.
  size_t available() const noexcept { return size_t(end_ - at_); }
  // Whether the stream had bytes beyond those decoded so far.
  bool moreData() const noexcept { return at_ < end_; }
  const char* take(size_t n) {
    // The bytes there are never more than the payload: one bound checks both.
    if (n > size_t(end_ - at_)) truncated();
    const char* p = at_;
    at_ += n;
    return p;
  }
  void bytes(void* p, size_t n) { std::memcpy(p, take(n), n); }
  uint8_t u8() { return uint8_t(*take(1)); }
  bool flag() {
    uint8_t v = u8();
    if (v > 1) corrupt("bad flag");
    return v != 0;
  }
  uint32_t u32() {
    const auto* b = reinterpret_cast<const uint8_t*>(take(4));
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  }
  int32_t i32() { return int32_t(u32()); }
  uint32_t count(uint32_t limit, const char* what) {
    uint32_t n = u32();
    if (n > limit) corrupt(what);
    return n;
  }
  std::string_view textView() {
    uint32_t n = count(kMaxStreamText, "text too long");
    return std::string_view(take(n), n);
  }

  TValueDesc desc(const TKXIdentifier* owner) {
    TValueDesc d;
    d.Access = u8();
    if (d.Access > acReadOnly) corrupt("bad access");
    d.DimCount = u8();
    if (d.DimCount > kMaxDimensions) corrupt("too many dimensions");
    for (int i = 0; i < d.DimCount; ++i) {
      d.Low[i] = i32();
      d.High[i] = i32();
    }
    if (flag()) {
      std::string_view name = textView();
      if (name.empty()) corrupt("empty type name");
      d.TypeName = pool_.Intern(name);
    }
    d.OpenArray = flag();
    if (d.OpenArray && d.DimCount != 1) corrupt("bad open array");
    d.BaseType = u8();
    if (d.BaseType > kMaxBaseType) corrupt("bad base type");
    d.BoolValue = u8();
    if (d.BoolValue > 1) corrupt("bad Boolean value");
    if (d.BaseType == btString) {
      switch (u8()) {
        case 0:
          d.Value = TextValue(nullptr);
          break;
        case 1: {
          std::string_view s = textView();
          if (s.empty()) corrupt("empty text");
          d.Value = TextValue(pool_.Intern(s));
          break;
        }
        case 2: {
          uint32_t i = u32();
          TText kept = owner ? owner->DefaultText(i) : nullptr;
          if (!kept) corrupt("bad default text");
          d.Value = TextValue(kept);
          break;
        }
        default:
          corrupt("bad text tag");
      }
    } else {
      uint8_t raw[8];
      bytes(raw, 8);
      std::memcpy(&d.Value, raw, 8);
    }
    return d;
  }

  // Fills a fresh identifier.
  void identifier(TKXIdentifier* id) {
    id->Name.assign(textView());
    if (id->Name.empty()) corrupt("empty name");
    id->Kind = u8();
    if (id->Kind > kMaxIdentKind || id->Kind == 3) corrupt("bad identifier kind");
    id->IsSetter = flag();
    id->Used = flag();
    id->Assigned = flag();
    id->MethodFlags = u8();
    if (id->MethodFlags > (mfMethod | mfConstructor | mfDestructor)) corrupt("bad method flags");
    uint32_t n = count(kMaxStreamParams, "too many parameters");
    // Every parameter takes at least 4 bytes of the payload.
    id->ParamNames.reserve(std::min<size_t>(n, available() / 4));
    id->ParamTypes.reserve(id->ParamNames.capacity());
    for (uint32_t i = 0; i < n; ++i) id->ParamNames.emplace_back(textView());
    if (count(kMaxStreamParams, "too many parameters") != n) corrupt("parameter names and types differ");
    for (uint32_t i = 0; i < n; ++i) id->ParamTypes.push_back(desc(nullptr));
    uint32_t texts = count(kMaxStreamParams, "too many default texts");
    for (uint32_t i = 0; i < texts; ++i) id->DefaultTexts.emplace_back(textView());
    uint32_t defaults = count(n, "more defaults than parameters");
    id->ParamDefaults.reserve(defaults);  // no more than the parameters, already read
    for (uint32_t i = 0; i < defaults; ++i) id->ParamDefaults.push_back(desc(id));
    id->StdCall = flag();
    uint32_t fixups = count(kMaxStreamFixups, "too many fixups");
    for (uint32_t i = 0; i < fixups; ++i) id->Fixups.push_back(i32());
    id->Desc = desc(nullptr);
    id->Address = i32();
    id->ArgCells = i32();
    id->ExternalName.assign(textView());
    id->Column = i32();
    id->Line = i32();
    id->ForwardLine = i32();
    id->BodyLine = i32();
    id->EndLine = i32();
    id->Owner.assign(textView());
    id->Size = i32();
  }

 private:
  const char* begin_;
  const char* at_;
  const char* end_;
  size_t payload_;
  TKXTextPool& pool_;
};

}  // namespace

void TKXIdentifiers::SaveToStream(std::ostream& out) const {
  Writer w;
  w.u8(AllowDuplicates ? 1 : 0);
  w.u32(uint32_t(items_.size()));
  for (const auto& item : items_) w.identifier(*item);
  if (w.data().size() > kMaxPayload) throw EKXError("Symbol table is too large for its stream form");
  Writer header;
  header.bytes(kMagic, 4);
  header.u32(kVersion);
  header.u32(uint32_t(w.data().size()));
  out.write(header.data().data(), std::streamsize(header.data().size()));
  out.write(w.data().data(), std::streamsize(w.data().size()));
  if (!out) throw EKXError("Cannot write symbol table stream");
}

void TKXIdentifiers::LoadFromStream(std::istream& in) {
  char magic[4];
  readExactly(in, magic, 4);
  if (std::memcmp(magic, kMagic, 4) != 0) corrupt("not a symbol table");
  if (readU32(in) != kVersion) corrupt("unknown version");
  uint32_t size = readU32(in);
  if (size > kMaxPayload) corrupt("payload too large");
  auto pool = std::make_unique<TKXTextPool>();
  // Bytes already in memory are decoded where they are.
  std::string copy;
  std::string_view payload;
  if (auto* view = dynamic_cast<ViewStreamBuf*>(in.rdbuf()))
    payload = view->take(size);
  else
    payload = copy = readPayload(in, size);
  Reader r(payload, size, *pool);
  bool allowDuplicates = r.flag();
  uint32_t n = r.count(kMaxStreamIdentifiers, "too many identifiers");
  std::vector<TKXIdentifier*> items;
  // An identifier takes more than 64 bytes: the block holds every one the
  // bytes that are there can, so a damaged count or length costs no more
  // than the data; a count that claims more gets the rest one by one (and
  // fails when the bytes run out).
  const size_t room = std::min<size_t>(n, r.available() / 64 + 1);
  items.reserve(room);
  std::unique_ptr<TKXIdentifier[]> block(n ? new TKXIdentifier[room] : nullptr);
  std::vector<std::unique_ptr<TKXIdentifier>> added;
  for (uint32_t i = 0; i < n; ++i) {
    TKXIdentifier* id;
    if (i < room) {
      id = &block[i];
    } else {
      added.push_back(std::make_unique<TKXIdentifier>());
      id = added.back().get();
    }
    r.identifier(id);
    if (!items.empty()) {
      int order = compareNames(items.back()->Name, id->Name);
      if (order > 0 || (order == 0 && !allowDuplicates)) corrupt("names out of order");
    }
    items.push_back(id);
  }
  if (r.left() != 0) {
    // The payload claims more bytes than its identifiers use.
    if (!r.moreData()) truncated();
    corrupt("bytes after the last identifier");
  }

  // The texts were interned into the new pool as they were read; the old
  // texts go with the old pool, once the items that used them are gone.
  dropItems();
  items_ = std::move(items);
  block_ = std::move(block);
  added_ = std::move(added);
  strings_.Swap(*pool);
  ++generation_;
  AllowDuplicates = allowDuplicates;
  reindex();
  // Type names resolve to the declared spelling of the type's identifier
  // when the table holds one; each distinct type name is resolved once.
  std::unordered_map<TText, TText> resolved;
  auto resolve = [&](TValueDesc& d) {
    if (!d.TypeName) return;
    auto [it, added] = resolved.try_emplace(d.TypeName, d.TypeName);
    if (added) {
      const TKXIdentifier* type = FindItem(*d.TypeName);
      if (type && (type->Kind == ikType || type->Kind == ikProcType) && type->Name != *d.TypeName)
        it->second = strings_.Intern(type->Name);
    }
    d.TypeName = it->second;
  };
  for (TKXIdentifier* item : items_) {
    resolve(item->Desc);
    for (TValueDesc& d : item->ParamTypes) resolve(d);
    for (TValueDesc& d : item->ParamDefaults) resolve(d);
  }
}

}  // namespace kx
