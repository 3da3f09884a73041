// String lists: the conventions shared by every list of strings, the plain
// list with its sorting and duplicates, and the CStrings script class.
#include "classes/cstrings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/strfuncs.h"
#include "vm/read_whole_file.h"
#include "vm/replace_file.h"
#include "vm/system_name.h"

namespace kx::classes {
namespace {

// Messages and the upper bound that setCapacity accepts, shared by the StringList methods below.
constexpr const char* kSortedListError = "Operation not allowed on sorted list";
constexpr const char* kDuplicateError = "String list does not allow duplicates";
constexpr int32_t kMaxCapacity = 134217727;

// Bytes 1 to 32 are blank, tab and space among them; byte 0 never reaches here because the setters
// cut the text at the first NUL.
bool isBlank(char c) { return uint8_t(c) >= 1 && uint8_t(c) <= 32; }

}  // namespace

// ---- Strings ---------------------------------------------------------------

void Strings::indexError(int32_t index) {
  // The message carries the bad index, e.g. "List index out of bounds (5)".
  throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

// Every search and sort goes through this one comparison, while equals compares bytes exactly.
int Strings::compare(std::string_view a, std::string_view b) { return rt::CompareText(a, b); }

// The base add appends through the virtual insert; StringList overrides add to place items by its
// sort order.
int32_t Strings::add(std::string_view s) {
  int32_t at = count();
  insert(at, s);
  return at;
}

int32_t Strings::indexOf(std::string_view s) const {
  for (int32_t i = 0, n = count(); i < n; ++i)
    if (compare(get(i), s) == 0) return i;
  return -1;
}

// Both items are read before anything is written, so a bad index raises with the list unchanged,
// and index1 == index2 works.
void Strings::exchange(int32_t index1, int32_t index2) {
  std::string a = get(index1), b = get(index2);
  put(index1, b);
  put(index2, a);
}

// Both indices are checked before anything moves, so a bad NewIndex loses nothing.
void Strings::move(int32_t curIndex, int32_t newIndex) {
  // Equal indices return at once, even out of range. After the removal the item goes to newIndex
  // of the shorter list: A B C with move(0, 2) gives B C A.
  if (curIndex == newIndex) return;
  std::string item = get(curIndex);
  if (newIndex < 0 || newIndex >= count()) indexError(newIndex);
  remove(curIndex);
  insert(newIndex, item);
}

// Every item, the last included, is followed by lineBreak: "a", "b" with CRLF give "a\r\nb\r\n",
// and an empty list gives "".
std::string Strings::text() const {
  std::string out;
  for (int32_t i = 0, n = count(); i < n; ++i) out.append(get(i)).append(lineBreak);
  return out;
}

void Strings::setText(std::string_view text) {
  clear();
  size_t end = text.find('\0');
  if (end != std::string_view::npos) text = text.substr(0, end);
  size_t at = 0;
  while (at < text.size()) {
    // A break ends the current item, and the loop stops at the end of the text, so "a\nb\n" gives
    // two items while "a\n\nb" gives an empty middle one.
    size_t stop = text.find_first_of("\r\n", at);
    if (stop == std::string_view::npos) {
      add(text.substr(at));
      break;
    }
    add(text.substr(at, stop - at));
    // Skips the whole line break found at stop, as lineBreakAt measures it.
    at = stop + runtime::lineBreakAt(text, stop);
  }
}

std::string Strings::delimitedText() const {
  const int32_t n = count();
  // A single empty item becomes two quote characters, so setDelimitedText reads it back as one
  // empty item rather than as an empty list.
  if (n == 1 && get(0).empty()) return std::string(2, quoteChar);
  std::string out;
  for (int32_t i = 0; i < n; ++i) {
    std::string item = get(i);
    bool quote = false;
    // An item is quoted when it holds the quote character, the delimiter or any byte up to 32;
    // with ',' and '"', a b becomes "a b" and say "hi" becomes "say ""hi""".
    for (char c : item) quote = quote || c == quoteChar || c == delimiter || uint8_t(c) <= 32;
    if (quote) {
      out.push_back(quoteChar);
      for (char c : item) {
        out.push_back(c);
        if (c == quoteChar) out.push_back(c);
      }
      out.push_back(quoteChar);
    } else {
      out += item;
    }
    out.push_back(delimiter);
  }
  // Drops the delimiter written after the last item.
  if (!out.empty()) out.pop_back();
  return out;
}

void Strings::setDelimitedText(std::string_view text) {
  clear();
  size_t end = text.find('\0');
  if (end != std::string_view::npos) text = text.substr(0, end);
  const size_t n = text.size();
  size_t p = 0;
  auto skip = [&] {
    if (!strictDelimiter)
      while (p < n && isBlank(text[p])) ++p;
  };
  skip();
  while (p < n) {
    std::string item;
    // A doubled quote gives one quote and a single quote ends the item; with no closing quote the
    // item runs to the end. Text after the closing quote starts a new item: "a"b gives a and b.
    if (text[p] == quoteChar) {
      ++p;
      while (p < n) {
        if (text[p] == quoteChar) {
          if (p + 1 < n && text[p + 1] == quoteChar) {
            item.push_back(quoteChar);
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item.push_back(text[p++]);
      }
    } else {
      size_t start = p;
      while (p < n && text[p] != delimiter && (strictDelimiter || uint8_t(text[p]) > 32)) ++p;
      item.assign(text.substr(start, p - start));
    }
    add(item);
    skip();
    if (p < n && text[p] == delimiter) {
      // A delimiter as the last byte adds one empty item ("a," gives a and an empty item), but "a,
      // " gives only a, since the blank after the comma is skipped first.
      if (p == n - 1) add("");
      ++p;
      skip();
    }
  }
}

std::string Strings::commaText() {
  // The delimiter and quote are put back afterwards, while setCommaText leaves them set to comma
  // and double quote.
  char d = delimiter, q = quoteChar;
  delimiter = ',';
  quoteChar = '"';
  std::string out = delimitedText();
  delimiter = d;
  quoteChar = q;
  return out;
}

void Strings::setCommaText(std::string_view text) {
  delimiter = ',';
  quoteChar = '"';
  setDelimitedText(text);
}

void Strings::addStrings(const Strings& other) {
  for (const std::string& s : other.items()) add(s);  // a copy first: other may be this list
}

void Strings::assign(const Strings& other) {
  // Assigning a list to itself returns early; clear would otherwise empty both sides before
  // addStrings reads.
  if (&other == this) return;
  clear();
  delimiter = other.delimiter;
  quoteChar = other.quoteChar;
  nameValueSeparator = other.nameValueSeparator;
  lineBreak = other.lineBreak;
  strictDelimiter = other.strictDelimiter;
  // Items go in through add, so a sorted target places them in order and applies its own duplicate
  // rule.
  addStrings(other);
}

// Only the items are compared, byte for byte; delimiter, quote and other settings are not.
bool Strings::equals(const Strings& other) const {
  const int32_t n = count();
  if (n != other.count()) return false;
  for (int32_t i = 0; i < n; ++i)
    if (get(i) != other.get(i)) return false;
  return true;
}

int32_t Strings::indexOfName(std::string_view name) const {
  for (int32_t i = 0, n = count(); i < n; ++i) {
    std::string item = get(i);
    // An item without the separator has no name and never matches; the name ends at the first
    // separator, so a=b=c has name a and value b=c.
    size_t sep = item.find(nameValueSeparator);
    if (sep != std::string::npos && compare(std::string_view(item).substr(0, sep), name) == 0) return i;
  }
  return -1;
}

std::string Strings::name(int32_t index) const {
  std::string item = get(index);
  size_t sep = item.find(nameValueSeparator);
  return sep == std::string::npos ? std::string() : item.substr(0, sep);
}

// The value starts after the item's own separator (a name that matches
// ignoring case may differ in length from the one asked for).
std::string Strings::value(std::string_view name) const {
  int32_t i = indexOfName(name);
  if (i < 0) return {};
  std::string item = get(i);
  return item.substr(item.find(nameValueSeparator) + 1);
}

void Strings::setValue(std::string_view name, std::string_view value) {
  int32_t i = indexOfName(name);
  // An empty value removes the pair; when the name is absent nothing happens.
  if (value.empty()) {
    if (i >= 0) remove(i);
    return;
  }
  std::string item = std::string(name) + nameValueSeparator + std::string(value);
  // put refuses sorted lists, so the pair is removed and added again, which places it by order
  // under the duplicate rule.
  if (auto* plain = dynamic_cast<StringList*>(this); plain && plain->sorted()) {
    // A sorted list keeps its order: the new pair goes to its own place.
    if (i >= 0) remove(i);
    add(item);
    return;
  }
  // On other lists an existing pair is replaced in place; a new one is appended as an empty item
  // and then filled.
  if (i < 0) i = add("");
  put(i, item);
}

void Strings::loadFromFile(const std::string& fileName) {
  // A name isSystemName rejects is not opened; errno is set to ENOENT so it raises the same
  // EFOpenError as a missing file.
  int fd = isSystemName(fileName) ? ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC) : (errno = ENOENT, -1);
  if (fd < 0) throw EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
  // A file without an end (a device, a pipe) is read only up to a limit.
  std::string data;
  bool read = readToEnd(fd, data);
  // Saved before close, which may change errno.
  int err = errno;
  ::close(fd);
  // The list is replaced only after the whole file is read; a failed read leaves it unchanged.
  if (!read) throw EInOutError(std::strerror(err));
  setText(data);
}

void Strings::saveToFile(const std::string& fileName) const {
  // The old file stays whole until the new content is all written.
  ReplacingFile file(fileName, ReplacingFile::Existing::Keep);
  if (!file.open()) throw EFCreateError("Cannot create file \"" + fileName + "\". " + std::strerror(errno));
  // Cleared so that a commit failing without setting errno is reported as EIO.
  errno = 0;
  file.stream() << text();
  if (!file.commit(0666)) throw EInOutError(std::strerror(errno ? errno : EIO));
}

std::vector<std::string> Strings::items() const {
  std::vector<std::string> out;
  out.reserve(size_t(count()));
  for (int32_t i = 0, n = count(); i < n; ++i) out.push_back(get(i));
  return out;
}

// ---- StringList ----------------------------------------------------------------

const std::string& StringList::at(int32_t index) const {
  if (index < 0 || index >= count()) indexError(index);
  return items_[size_t(index)];
}

std::string StringList::get(int32_t index) const { return at(index); }

void StringList::put(int32_t index, std::string_view s) {
  // A sorted list refuses item changes, since a new value could break the order.
  if (sorted_) throw EStringListError(kSortedListError);
  if (index < 0 || index >= count()) indexError(index);
  std::string& item = items_[size_t(index)];
  // Only the difference in length is charged or returned: replacing 3 bytes with 10 adds 7.
  if (s.size() > item.size()) charge_.add(s.size() - item.size());
  else charge_.remove(item.size() - s.size());
  item = s;
}

void StringList::insert(int32_t index, std::string_view s) {
  if (sorted_) throw EStringListError(kSortedListError);
  // Unlike put, index == count is allowed and appends.
  if (index < 0 || index > count()) indexError(index);
  insertItem(index, s);
}

void StringList::remove(int32_t index) {
  if (index < 0 || index >= count()) indexError(index);
  charge_.remove(itemCost(items_[size_t(index)].size()));
  items_.erase(items_.begin() + index);
}

// Releases the vector's memory as well as the items, and returns the whole charge.
void StringList::clear() {
  items_.clear();
  items_.shrink_to_fit();
  charge_.set(0);
  capacity_ = 0;
}

// Capacity in items grows as the number lists' does: by a quarter above
// 64, by 16 above 8, else by 4.
void StringList::grow() {
  // Capacity grows 0, 4, 8, 12, 28, 44, 60, 76, then 95.
  int32_t delta = capacity_ > 64 ? capacity_ / 4 : capacity_ > 8 ? 16 : 4;
  capacity_ += delta;
}

void StringList::insertItem(int32_t index, std::string_view s) {
  // Charged before inserting; if growing or inserting throws, the charge is returned and the
  // exception passes on.
  charge_.add(itemCost(s.size()));
  try {
    if (count() == capacity_) grow();
    items_.insert(items_.begin() + index, std::string(s));
  } catch (...) {
    charge_.remove(itemCost(s.size()));
    throw;
  }
}

void StringList::setCapacity(int32_t capacity) {
  // Capacity here is the count of items only; the vector itself is not reserved.
  if (capacity < count() || capacity > kMaxCapacity)
    throw EStringListError("List capacity out of bounds (" + std::to_string(capacity) + ")");
  capacity_ = capacity;
}

int32_t StringList::add(std::string_view s) {
  int32_t at = count();
  if (sorted_) {
    // find sets at to the sorted position: Ignore returns the index of the equal item, Error
    // raises, and Accept inserts before the equal items. Unsorted lists append at count.
    if (find(s, at)) {
      if (duplicates_ == Duplicates::Ignore) return at;
      if (duplicates_ == Duplicates::Error) throw EStringListError(kDuplicateError);
    }
  }
  insertItem(at, s);
  return at;
}

// With Accept the binary search gives the first equal item; otherwise it gives the first equal
// item it reaches.
int32_t StringList::indexOf(std::string_view s) const {
  if (!sorted_) return Strings::indexOf(s);
  int32_t at;
  return find(s, at) ? at : -1;
}

void StringList::exchange(int32_t index1, int32_t index2) {
  // Allowed on sorted lists, because quickSort reorders through it; swapping strings leaves the
  // charge unchanged.
  if (index1 < 0 || index1 >= count()) indexError(index1);
  if (index2 < 0 || index2 >= count()) indexError(index2);
  std::swap(items_[size_t(index1)], items_[size_t(index2)]);
}

void StringList::move(int32_t curIndex, int32_t newIndex) {
  if (curIndex == newIndex) return;
  if (sorted_) throw EStringListError(kSortedListError);
  Strings::move(curIndex, newIndex);
}

void StringList::setSorted(bool sorted) {
  // Sorted first while sorted_ is still false, since customSort does nothing once the list is
  // marked sorted.
  if (sorted && !sorted_) sort();
  sorted_ = sorted;
}

bool StringList::find(std::string_view s, int32_t& index) const {
  int32_t lo = 0, hi = count() - 1;
  bool found = false;
  while (lo <= hi) {
    // The sum is taken unsigned so that lo + hi cannot overflow.
    int32_t mid = int32_t((uint32_t(lo) + uint32_t(hi)) >> 1);
    int c = compare(items_[size_t(mid)], s);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        // Except with Accept, lo stays on the match, which ends the loop; with Accept the search
        // goes on left to the first equal item.
        if (duplicates_ != Duplicates::Accept) lo = mid;
      }
    }
  }
  index = lo;
  return found;
}

void StringList::sort() {
  customSort([this](int32_t i, int32_t j) { return compare(items_[size_t(i)], items_[size_t(j)]); });
}

void StringList::customSort(const std::function<int(int32_t, int32_t)>& compare) {
  if (sorted_ || count() < 2) return;
  // The comparison may change the list: every index it is given is checked.
  auto checked = [this, &compare](int32_t i, int32_t j) {
    if (i < 0 || i >= count()) indexError(i);
    if (j < 0 || j >= count()) indexError(j);
    return compare(i, j);
  };
  quickSort(0, count() - 1, checked);
}

// The smaller side recurses and the larger one loops, so the depth stays
// logarithmic whatever the comparison answers.
void StringList::quickSort(int32_t lo, int32_t hi, const std::function<int(int32_t, int32_t)>& compare) {
  while (lo < hi) {
    int32_t i = lo, j = hi, p = int32_t((int64_t(lo) + hi) / 2);
    do {
      while (compare(i, p) < 0) ++i;
      while (compare(j, p) > 0) --j;
      if (i <= j) {
        exchange(i, j);
        // The pivot item moved with the swap, so p follows it and later comparisons still use the
        // same item.
        if (p == i) p = j;
        else if (p == j) p = i;
        ++i;
        --j;
      }
    } while (i <= j);
    if (j - lo < hi - i) {
      if (lo < j) quickSort(lo, j, compare);
      lo = i;
    } else {
      if (i < hi) quickSort(i, hi, compare);
      hi = j;
    }
  }
}

// ---- CStrings ---------------------------------------------------------------------

CStrings::CStrings() : owned_(std::make_unique<StringList>()), list_(owned_.get()) {}
// A borrowed list is used but not owned: owned_ stays empty, and the destructor leaves the list
// alone.
CStrings::CStrings(Strings& borrowed) : list_(&borrowed) {}
CStrings::CStrings(std::unique_ptr<Strings> owned) : owned_(std::move(owned)), list_(owned_.get()) {}
CStrings::~CStrings() = default;

// The separator is ignored; the result is the text with every item followed by lineBreak.
std::string CStrings::ToString(std::string_view) { return list_->text(); }

void CStrings::assignFrom(CStrings* other) {
  // Assigning nil empties the list.
  if (!other) {
    list_->clear();
    return;
  }
  list_->assign(*other->list_);
}

}  // namespace kx::classes
