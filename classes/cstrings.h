// String lists: the list type that the library hands out and accepts.
//
// Strings is the interface every list of strings offers, with the text
// conventions built on it (whole text, delimited text, name=value pairs,
// files).  StringList is the plain list: it keeps its own items and can be
// sorted, with a policy for duplicates.  Other kinds (the lines of a text
// control, the items of a list box) derive from Strings and supply the
// five storage operations; they have no order of their own.
//
// CStrings is the script class: it wraps a Strings that it owns (made by
// __Create) or borrows from the object that handed it out.
//
//   auto* lines = new CStrings();                 // owns a new StringList
//   lines->list().add("a=1");
//   auto* wrapper = new CStrings(control.items()); // borrows; the control owns it
//
// Comparison for sorting and searching ignores case under the user's
// locale; Equals alone compares bytes.  Index failures raise
// EStringListError "List index out of bounds (%d)".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "classes/cstream.h"
#include "classes/object_model.h"
#include "classes/text_list.h"
#include "runtime/line_break.h"
#include "vm/host_budget.h"

namespace kx::classes {

KX_DECLARE_EXCEPTION(EStringListError, Exception);
// EFOpenError ("Cannot open file "%s". %s") and EFCreateError ("Cannot create
// file "%s". %s") are the stream errors of classes/cstream.h.

class Strings {
 public:
  Strings() = default;
  virtual ~Strings() = default;
  Strings(const Strings&) = delete;
  Strings& operator=(const Strings&) = delete;

  // ---- Storage: supplied by each kind of list --------------------------------
  virtual int32_t count() const = 0;
  virtual std::string get(int32_t index) const = 0;             // index checked
  virtual void put(int32_t index, std::string_view s) = 0;      // index checked
  virtual void insert(int32_t index, std::string_view s) = 0;   // 0..count
  virtual void remove(int32_t index) = 0;                       // index checked
  virtual void clear() = 0;

  // ---- Operations a kind may refine --------------------------------------------
  virtual int32_t add(std::string_view s);  // appends; returns the index
  virtual int32_t indexOf(std::string_view s) const;
  virtual void exchange(int32_t index1, int32_t index2);
  virtual void move(int32_t curIndex, int32_t newIndex);
  virtual int32_t capacity() const { return count(); }
  virtual void setCapacity(int32_t) {}

  // ---- Text conventions ------------------------------------------------------------
  char delimiter = ',';
  char quoteChar = '"';
  char nameValueSeparator = '=';
  std::string lineBreak{runtime::kLineBreak};
  bool strictDelimiter = false;  // false: blanks and control characters also separate

  // Every item followed by the line break.
  std::string text() const;
  // Clears, then adds each line (CR LF, LF or CR end a line; NUL ends the text).
  void setText(std::string_view text);
  std::string delimitedText() const;
  void setDelimitedText(std::string_view text);
  std::string commaText();                   // with "," and '"', settings kept
  void setCommaText(std::string_view text);  // sets "," and '"' for good

  void addStrings(const Strings& other);
  // Clears, copies other's delimiters, separator and line break, adds its items.
  void assign(const Strings& other);
  bool equals(const Strings& other) const;  // byte for byte

  int32_t indexOfName(std::string_view name) const;
  std::string name(int32_t index) const;  // before the first separator, or ""
  std::string value(std::string_view name) const;
  void setValue(std::string_view name, std::string_view value);  // "" deletes

  // Files hold the text; failures raise EFOpenError / EFCreateError.
  void loadFromFile(const std::string& fileName);
  void saveToFile(const std::string& fileName) const;

  std::vector<std::string> items() const;

  [[noreturn]] static void indexError(int32_t index);
  static int compare(std::string_view a, std::string_view b);  // ignoring case, user's locale
};

// The plain list.  Duplicates: what adding an equal string to a sorted list does.
enum class Duplicates : int32_t { Ignore = 0, Accept = 1, Error = 2 };

class StringList final : public Strings {
 public:
  int32_t count() const override { return int32_t(items_.size()); }
  std::string get(int32_t index) const override;
  const std::string& at(int32_t index) const;  // index checked, no copy
  void put(int32_t index, std::string_view s) override;
  void insert(int32_t index, std::string_view s) override;
  void remove(int32_t index) override;
  void clear() override;

  int32_t add(std::string_view s) override;
  int32_t indexOf(std::string_view s) const override;
  void exchange(int32_t index1, int32_t index2) override;
  void move(int32_t curIndex, int32_t newIndex) override;
  int32_t capacity() const override { return capacity_; }
  void setCapacity(int32_t capacity) override;

  bool sorted() const { return sorted_; }
  void setSorted(bool sorted);  // true sorts first
  Duplicates duplicates() const { return duplicates_; }
  void setDuplicates(Duplicates d) { duplicates_ = d; }

  // Binary search by compare; index receives the position found or the
  // place where s belongs.
  bool find(std::string_view s, int32_t& index) const;
  void sort();
  // compare(i, j) < 0 orders item i first.  Used by CustomSort; the
  // comparison may be script code, so indices are checked on every call.
  void customSort(const std::function<int(int32_t, int32_t)>& compare);

 private:
  void insertItem(int32_t index, std::string_view s);
  void grow();
  void quickSort(int32_t lo, int32_t hi, const std::function<int(int32_t, int32_t)>& compare);

  // Host memory an item costs against the budget of library containers.
  static size_t itemCost(size_t length) { return sizeof(std::string) + length; }

  std::vector<std::string> items_;
  HostCharge charge_;  // the items' host memory
  int32_t capacity_ = 0;
  bool sorted_ = false;
  Duplicates duplicates_ = Duplicates::Ignore;
};

// The script class.
class CStrings : public CObject, public TextList {
  KX_SCRIPT_CLASS(CStrings, CObject)
 public:
  CStrings();                               // owns a new StringList
  explicit CStrings(Strings& borrowed);     // wraps a list that another object owns
  explicit CStrings(std::unique_ptr<Strings> owned);

  Strings& list() noexcept { return *list_; }
  // The plain list, or nullptr for a wrapper of another kind of list.
  StringList* plain() noexcept { return dynamic_cast<StringList*>(list_); }

  std::string ToString(std::string_view arg) override;  // the text
  void assignFrom(CStrings* other);                     // _Assign

  int32_t compareProc = 0;  // the script procedure last given to CustomSort

  // Registry key and value names and regular-expression splits land here.
  void clearTexts() override { list_->clear(); }
  void appendText(std::string_view text) override { list_->add(text); }

  // For the stream methods: the text as bytes to write, and the text read.
  std::string textForStream() const { return list_->text(); }
  void loadText(std::string_view bytes) { list_->setText(bytes); }

 protected:
  ~CStrings() override;

 private:
  std::unique_ptr<Strings> owned_;
  Strings* list_;
};

void registerStringsClass();

}  // namespace kx::classes
