// TKXIdentifier copies and the sorted identifier table TKXIdentifiers.
// The stream form is in symbols_stream.cpp.
#include "compiler/symbols.h"

#include <cstring>

#include "vm/errors.h"
#include "vm/machine.h"

namespace kx {

// --- TKXIdentifier -----------------------------------------------------------

TKXIdentifier::TKXIdentifier(const TKXIdentifier& other)
    : Name(other.Name),
      Kind(other.Kind),
      IsSetter(other.IsSetter),
      Used(other.Used),
      Assigned(other.Assigned),
      MethodFlags(other.MethodFlags),
      ParamNames(other.ParamNames),
      ParamTypes(other.ParamTypes),
      ParamDefaults(other.ParamDefaults),
      DefaultTexts(other.DefaultTexts),
      StdCall(other.StdCall),
      Fixups(other.Fixups),
      Desc(other.Desc),
      Address(other.Address),
      ArgCells(other.ArgCells),
      ExternalName(other.ExternalName),
      Column(other.Column),
      Line(other.Line),
      ForwardLine(other.ForwardLine),
      BodyLine(other.BodyLine),
      EndLine(other.EndLine),
      Owner(other.Owner),
      Size(other.Size),
      FromStdLib(other.FromStdLib) {
  // Defaults whose text the original owns must refer to the copy's own.
  for (TValueDesc& d : ParamDefaults) {
    if (d.BaseType != btString) continue;
    int32_t i = other.DefaultTextIndex(d.Value.Text);
    if (i >= 0) d.Value.Text = DefaultText(size_t(i));
  }
}

TKXIdentifier& TKXIdentifier::operator=(const TKXIdentifier& other) {
  if (this != &other) *this = TKXIdentifier(other);
  return *this;
}

TText TKXIdentifier::KeepDefaultText(std::string_view text) {
  if (text.empty()) return nullptr;
  return &DefaultTexts.emplace_back(text);
}

int32_t TKXIdentifier::DefaultTextIndex(TText text) const noexcept {
  if (!text) return -1;
  int32_t i = 0;
  for (const std::string& kept : DefaultTexts) {
    if (&kept == text) return i;
    ++i;
  }
  return -1;
}

TText TKXIdentifier::DefaultText(size_t i) const noexcept {
  for (const std::string& kept : DefaultTexts)
    if (i-- == 0) return &kept;
  return nullptr;
}

const TValueDesc* TKXIdentifier::DefaultOf(size_t param) const noexcept {
  size_t first = ParamTypes.size() >= ParamDefaults.size() ? ParamTypes.size() - ParamDefaults.size() : 0;
  if (param < first || param - first >= ParamDefaults.size()) return nullptr;
  return &ParamDefaults[param - first];
}

std::string_view TKXIdentifier::ShortName() const noexcept {
  std::string_view name = Name;
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

namespace {

void InternDesc(TValueDesc& d, TKXTextPool& pool, const TKXIdentifier* owner) {
  d.TypeName = pool.Intern(TextOf(d.TypeName));
  if (d.BaseType == btString && (!owner || owner->DefaultTextIndex(d.Value.Text) < 0))
    d.Value.Text = pool.Intern(TextOf(d.Value.Text));
}

}  // namespace

void InternTexts(TKXIdentifier& identifier, TKXTextPool& pool) {
  InternDesc(identifier.Desc, pool, nullptr);
  for (TValueDesc& d : identifier.ParamTypes) InternDesc(d, pool, nullptr);
  for (TValueDesc& d : identifier.ParamDefaults) InternDesc(d, pool, &identifier);
}

// --- TKXIdentifiers ----------------------------------------------------------

bool TKXIdentifiers::Find(std::string_view name, int32_t& index) const {
  if (name.empty()) {
    index = -1;
    return false;
  }
  // Lower bound: the first item not less than name.
  size_t lo = 0, hi = items_.size();
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (compareNames(items_[mid]->Name, name) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  index = int32_t(lo);
  return lo < items_.size() && compareNames(items_[lo]->Name, name) == 0;
}

namespace {

// Eight bytes with ASCII 'A'..'Z' turned to lower case and every other
// byte (non-ASCII ones included) left as it is, as compareNames folds them.
inline uint64_t lowerAscii8(uint64_t x) noexcept {
  constexpr uint64_t k7f = 0x7f7f7f7f7f7f7f7full, kHigh = 0x8080808080808080ull;
  const uint64_t low7 = x & k7f;
  const uint64_t aboveZ = low7 + 0x2525252525252525ull;  // high bit: low7 > 'Z'
  const uint64_t fromA = low7 + 0x3f3f3f3f3f3f3f3full;   // high bit: low7 >= 'A'
  const uint64_t upper = (fromA & ~aboveZ) & ~x & kHigh;
  return x | (upper >> 2);
}

// A hash of the name with ASCII case folded, matching compareNames: eight
// bytes a step, as names are hashed for every identifier a table loads.
uint64_t nameHash(std::string_view name) noexcept {
  constexpr uint64_t kMul = 0x9e3779b97f4a7c15ull;
  uint64_t h = 0xcbf29ce484222325ull ^ name.size();
  size_t i = 0;
  for (; i + 8 <= name.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, name.data() + i, 8);
    h = (h ^ lowerAscii8(w)) * kMul;
    h ^= h >> 32;
  }
  if (i < name.size()) {
    uint64_t w = 0;
    std::memcpy(&w, name.data() + i, name.size() - i);
    h = (h ^ lowerAscii8(w)) * kMul;
    h ^= h >> 32;
  }
  return h ^ (h >> 29);
}

}  // namespace

size_t TKXIdentifiers::indexSlot(std::string_view name, uint64_t hash) const noexcept {
  const size_t mask = index_.size() - 1;
  for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
    const IndexSlot& slot = index_[i];
    if (!slot.item || (slot.hash == hash && sameName(slot.item->Name, name))) return i;
  }
}

void TKXIdentifiers::reserveIndex(size_t entries) {
  if (entries * 2 <= index_.size()) return;
  size_t size = 16;
  while (size < entries * 2) size *= 2;
  std::vector<IndexSlot> old(size);
  old.swap(index_);
  const size_t mask = size - 1;
  for (const IndexSlot& slot : old) {
    if (!slot.item) continue;
    size_t i = size_t(slot.hash) & mask;
    while (index_[i].item) i = (i + 1) & mask;
    index_[i] = slot;
  }
}

void TKXIdentifiers::reindex() {
  index_.clear();
  indexed_ = 0;
  reserveIndex(items_.size());
  // The array is sorted, so equal names are neighbours: the first of each
  // run is indexed, without looking for it first.
  const size_t mask = index_.size() - 1;
  const TKXIdentifier* previous = nullptr;
  for (TKXIdentifier* item : items_) {
    // Without duplicates no two neighbours are equal: no need to compare.
    if (AllowDuplicates && previous && sameName(previous->Name, item->Name)) continue;
    previous = item;
    const uint64_t hash = nameHash(item->Name);
    size_t i = size_t(hash) & mask;
    while (index_[i].item) i = (i + 1) & mask;
    index_[i] = {hash, item};
    ++indexed_;
  }
}

void TKXIdentifiers::insertAt(int32_t index, std::unique_ptr<TKXIdentifier> identifier) {
  TKXIdentifier* item = identifier.get();
  if (items_.size() == items_.capacity()) Grow();
  reserveIndex(indexed_ + 1);
  added_.push_back(std::move(identifier));
  items_.insert(items_.begin() + index, item);  // room made above: cannot throw
  const uint64_t hash = nameHash(item->Name);
  IndexSlot& slot = index_[indexSlot(item->Name, hash)];
  if (!slot.item) ++indexed_;
  slot = {hash, item};
}

void TKXIdentifiers::Grow() {
  size_t cap = items_.capacity();
  size_t delta = cap > 64 ? cap / 4 : cap > 8 ? 16 : 4;
  items_.reserve(cap + delta);
}

int32_t TKXIdentifiers::Add(std::string_view name) {
  int32_t index;
  if (Find(name, index) && !AllowDuplicates) return -1;
  if (index < 0) return -1;
  auto identifier = std::make_unique<TKXIdentifier>();
  identifier->Name = name;
  insertAt(index, std::move(identifier));
  return index;
}

int32_t TKXIdentifiers::AddCopy(const TKXIdentifier& identifier) {
  auto copy = std::make_unique<TKXIdentifier>(identifier);
  InternTexts(*copy, strings_);
  int32_t index;
  if (Find(copy->Name, index) && !AllowDuplicates) return -1;
  if (index < 0) return -1;
  insertAt(index, std::move(copy));
  return index;
}

TKXIdentifier& TKXIdentifiers::Item(int32_t index) {
  if (index < 0 || index >= Count()) throw EKXError("Identifier index out of range");
  return *items_[size_t(index)];
}

const TKXIdentifier& TKXIdentifiers::Item(int32_t index) const {
  if (index < 0 || index >= Count()) throw EKXError("Identifier index out of range");
  return *items_[size_t(index)];
}

TKXIdentifier* TKXIdentifiers::FindItem(std::string_view name) {
  if (name.empty() || index_.empty()) return nullptr;  // as Find: never a match
  return index_[indexSlot(name, nameHash(name))].item;
}

const TKXIdentifier* TKXIdentifiers::FindItem(std::string_view name) const {
  if (name.empty() || index_.empty()) return nullptr;  // as Find: never a match
  return index_[indexSlot(name, nameHash(name))].item;
}

void TKXIdentifiers::Clear() noexcept {
  ++generation_;
  index_ = {};
  indexed_ = 0;
  dropItems();
  items_.shrink_to_fit();
  strings_.Clear();
}

void TKXIdentifiers::Assign(const TKXIdentifiers& other) {
  if (this == &other) return;
  // Build the copy aside so that a failure leaves this table untouched.
  std::vector<std::unique_ptr<TKXIdentifier>> added;
  added.reserve(other.items_.size());
  TKXTextPool pool;
  for (const TKXIdentifier* item : other.items_) {
    auto copy = std::make_unique<TKXIdentifier>(*item);
    InternTexts(*copy, pool);
    added.push_back(std::move(copy));
  }
  // Texts of the old items may live in strings_: drop the items first.
  std::vector<TKXIdentifier*> items;
  items.reserve(added.size());
  for (const auto& item : added) items.push_back(item.get());
  dropItems();
  items_ = std::move(items);
  added_ = std::move(added);
  ++generation_;
  reindex();
  strings_.Clear();
  for (TKXIdentifier* item : items_) InternTexts(*item, strings_);
  AllowDuplicates = other.AllowDuplicates;
}

void TKXIdentifiers::dropItems() noexcept {
  items_.clear();
  added_.clear();
  added_.shrink_to_fit();
  block_.reset();
}

}  // namespace kx
