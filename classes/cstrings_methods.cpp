// The published methods of CStrings.
#include <algorithm>
#include <array>

#include "classes/class_builder.h"
#include "classes/cstream.h"
#include "classes/cstrings.h"
#include "classes/events.h"
#include "vm/strings.h"

namespace kx::classes {
namespace {

// Each of these forwards to the wrapped list, so index checks, errors and the duplicates rule come
// from whichever Strings implementation the wrapper holds.
int32_t Add(Str s, CStrings& self) { return self.list().add(s.view()); }
void AddStrings(CStrings& other, CStrings& self) { self.list().addStrings(other.list()); }
void Clear(CStrings& self) { self.list().clear(); }
int32_t Count(CStrings& self) { return self.list().count(); }
void Delete(int32_t index, CStrings& self) { self.list().remove(index); }
bool Equals(CStrings& other, CStrings& self) { return self.list().equals(other.list()); }
void Exchange(int32_t index1, int32_t index2, CStrings& self) { self.list().exchange(index1, index2); }
int32_t IndexOf(Str s, CStrings& self) { return self.list().indexOf(s.view()); }
int32_t IndexOfName(Str name, CStrings& self) { return self.list().indexOfName(name.view()); }
void Insert(int32_t index, Str s, CStrings& self) { self.list().insert(index, s.view()); }
void Move(int32_t curIndex, int32_t newIndex, CStrings& self) { self.list().move(curIndex, newIndex); }

// For a list that is not a StringList, capacity reports count() and setting it has no effect,
// unless that kind refines them.
int32_t GetCapacity(CStrings& self) { return self.list().capacity(); }
void SetCapacity(int32_t value, CStrings& self) { self.list().setCapacity(value); }

// Sorting and duplicates belong to plain lists; other lists answer as unsorted
// lists that accept duplicates and ignore the setters.
int32_t GetDuplicates(CStrings& self) {
  StringList* plain = self.plain();
  // The enum's values are the script's numbers, so a plain list answers its own setting and any
  // other list answers 1.
  return plain ? int32_t(plain->duplicates()) : int32_t(Duplicates::Accept);
}
void SetDuplicates(int32_t value, CStrings& self) {
  if (StringList* plain = self.plain()) plain->setDuplicates(Duplicates(value));
}
bool GetSorted(CStrings& self) {
  StringList* plain = self.plain();
  return plain && plain->sorted();
}
void SetSorted(bool value, CStrings& self) {
  if (StringList* plain = self.plain()) plain->setSorted(value);
}

String GetText(CStrings& self) { return String(self.list().text()); }
void SetText(Str value, CStrings& self) { self.list().setText(value.view()); }
// After SetCommaText the delimiter and quote are ',' and '"' for good, so GetDelimiter then
// answers ','; GetCommaText leaves the current settings as they were.
String GetCommaText(CStrings& self) { return String(self.list().commaText()); }
void SetCommaText(Str value, CStrings& self) { self.list().setCommaText(value.view()); }
String GetDelimitedText(CStrings& self) { return String(self.list().delimitedText()); }
void SetDelimitedText(Str value, CStrings& self) { self.list().setDelimitedText(value.view()); }
// These are fields of the list itself, so a wrapper that borrows a list changes the settings its
// owner sees too.
char GetQuoteChar(CStrings& self) { return self.list().quoteChar; }
void SetQuoteChar(char value, CStrings& self) { self.list().quoteChar = value; }
char GetDelimiter(CStrings& self) { return self.list().delimiter; }
void SetDelimiter(char value, CStrings& self) { self.list().delimiter = value; }

String GetStrings(int32_t index, CStrings& self) { return String(self.list().get(index)); }
void SetStrings(int32_t index, Str value, CStrings& self) { self.list().put(index, value.view()); }
String Names(int32_t index, CStrings& self) { return String(self.list().name(index)); }
String GetValues(Str name, CStrings& self) { return String(self.list().value(name.view())); }
void SetValues(Str name, Str value, CStrings& self) { self.list().setValue(name.view(), value.view()); }

void LoadFromFile(Str fileName, CStrings& self) { self.list().loadFromFile(std::string(fileName.view())); }
void SaveToFile(Str fileName, CStrings& self) { self.list().saveToFile(std::string(fileName.view())); }
// LoadFromStream reads the stream from its position to its end and takes the
// bytes as the text of a file (loadText); SaveToStream writes the text as a
// file holds it (textForStream) at the stream's position.
void LoadFromStream(CStream& stream, CStrings& self) {
  // Counts the bytes from the position to the end, clamped to 0 when the position lies past the
  // end: size 10 at position 4 reads 6 bytes, and at position 12 it reads none.
  int64_t left = std::max<int64_t>(stream.size() - stream.position(), 0);
  // A stream longer than a script string can hold raises out of memory before any buffer is
  // allocated.
  if (left > str::kMaxLength) throwOutOfMemory();
  std::string bytes(size_t(left), '\0');
  stream.readExact(bytes.data(), bytes.size());
  // setText clears the list first, so the stream's lines replace the items rather than adding to
  // them.
  self.loadText(bytes);
}
void SaveToStream(CStream& stream, CStrings& self) {
  std::string text = self.textForStream();
  // Each item is followed by the line break, so a list of "a" and "b" writes "a", break, "b",
  // break; an empty list writes nothing.
  stream.writeExact(text.data(), text.size());
}

void Sort(CStrings& self) {
  if (StringList* plain = self.plain()) plain->sort();
}

// Compare(List, Index1, Index2): Integer, run by the current machine.  The
// script may free the list while it sorts: the sort then stops with an
// access violation instead of touching the freed list.
void CustomSort(int32_t compare, CStrings& self) {
  // Stored before the checks below, so it is recorded even when no sort takes place.
  self.compareProc = compare;
  StringList* plain = self.plain();
  // There is no sort without a plain list or a running machine, because the comparison is a script
  // procedure.
  if (!plain || !TKXVM::current()) return;
  // The handle is taken once, before any script code runs, so each check compares the object that
  // handle finds now with this wrapper.
  const uint32_t handle = self.handle();
  plain->customSort([&](int32_t i, int32_t j) {
    // The script receives the list's handle and the two indices; a result below 0 puts item i
    // first.
    int32_t r = callScript(compare, std::array<int32_t, 3>{int32_t(handle), i, j});
    if (findObject(handle) != &self) throwAccessViolation();
    return r;
  });
}

bool Find(Str s, Var<int32_t> index, CStrings& self) {
  StringList* plain = self.plain();
  // Stays -1 for other kinds of list, so Find answers false with index -1; for a plain list, find
  // sets it to the match or the insertion point.
  int32_t at = -1;
  bool found = plain ? plain->find(s.view(), at) : false;
  index.set(at);
  return found;
}

}  // namespace

void registerStringsClass() {
  auto c = publishClass<CStrings>();
  // Registers the constructor with no arguments, which makes the wrapper own a new StringList.
  c.constructor<>().assign();
  c.method<&Add>("Add");
  c.method<&AddStrings>("AddStrings");
  c.method<&Clear>("Clear");
  c.method<&Count>("Count");
  c.method<&Delete>("Delete");
  c.method<&Equals>("Equals");
  c.method<&Exchange>("Exchange");
  c.method<&IndexOf>("IndexOf");
  c.method<&IndexOfName>("IndexOfName");
  c.method<&Insert>("Insert");
  c.method<&Move>("Move");
  c.method<&GetCapacity>("GetCapacity");
  c.method<&SetCapacity>("SetCapacity");
  c.method<&GetDuplicates>("GetDuplicates");
  c.method<&SetDuplicates>("SetDuplicates");
  c.method<&GetSorted>("GetSorted");
  c.method<&SetSorted>("SetSorted");
  c.method<&GetText>("GetText");
  c.method<&SetText>("SetText");
  c.method<&GetCommaText>("GetCommaText");
  c.method<&SetCommaText>("SetCommaText");
  c.method<&GetDelimitedText>("GetDelimitedText");
  c.method<&SetDelimitedText>("SetDelimitedText");
  c.method<&GetQuoteChar>("GetQuoteChar");
  c.method<&SetQuoteChar>("SetQuoteChar");
  c.method<&GetDelimiter>("GetDelimiter");
  c.method<&SetDelimiter>("SetDelimiter");
  c.method<&GetStrings>("GetStrings");
  c.method<&SetStrings>("SetStrings");
  c.method<&Names>("Names");
  c.method<&GetValues>("GetValues");
  c.method<&SetValues>("SetValues");
  c.method<&LoadFromFile>("LoadFromFile");
  c.method<&SaveToFile>("SaveToFile");
  c.method<&LoadFromStream>("LoadFromStream");
  c.method<&SaveToStream>("SaveToStream");
  c.method<&Sort>("Sort");
  c.method<&CustomSort>("CustomSort");
  c.method<&Find>("Find");
}

}  // namespace kx::classes
