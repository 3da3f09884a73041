// The compiler's symbol record TKXIdentifier and the sorted, case-insensitive
// identifier table TKXIdentifiers, with its stream form (used to cache the
// compiled standard declarations in memory).  The development environment
// reads these tables for its code explorer and completion lists.
#pragma once

#include <cstdint>
#include <list>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/types.h"

namespace kx {

// What an identifier names.  Kind 3 is not used.
enum TIdentKind : uint8_t {
  ikModule = 0,          // program or unit name; ExternalName is its source file
  ikType = 1,            // base types, aliases, arrays, records, unions, enums, sets, classes
  ikProcType = 2,        // procedure(...)/function(...): R; parameters in Param*, result in Desc
  ikLocalVar = 4,        // a local of a procedure; not a string
  ikGlobalVar = 5,       // a global, also a typed constant; not a string
  ikGlobalString = 6,    // a global string (variable, typed constant or array of string)
  ikLocalString = 7,     // a local string, also a string parameter passed by value
  ikArgument = 8,        // by-value parameter, const string parameter, or local Result
  ikRefArgument = 9,     // parameter passed by address, or hidden Result of string/array functions
  ikConstant = 10,       // declared constant, enumeration member, predeclared constant
  ikLabel = 11,          // user label and the predeclared jump labels
  ikProcedure = 12,      // procedure or function with a body
  ikExternal = 13,       // procedure or function bound by name at load time
  ikExternalMethod = 14, // method or property accessor of an external class
  ikForward = 15,        // declared forward or in a class body; body still missing
};
inline constexpr uint8_t kMaxIdentKind = ikForward;

inline bool IsVariableKind(uint8_t kind) noexcept { return kind >= ikLocalVar && kind <= ikRefArgument; }
inline bool IsProcedureKind(uint8_t kind) noexcept { return kind >= ikProcedure && kind <= ikForward; }

// MethodFlags bits.
enum TMethodFlag : uint8_t {
  mfMethod = 1,       // ordinary method
  mfConstructor = 2,
  mfDestructor = 4,
};

// One declared name.  Owned by exactly one table; copying an identifier
// (AddCopy, Assign) copies every array element by element.
struct TKXIdentifier {
  // As declared, case kept.  Members of classes are Class.Member; in the
  // symbol list record fields are Record.Field.
  std::string Name;
  uint8_t Kind = ikModule;    // TIdentKind
  bool IsSetter = false;      // the setter method of a property
  bool Used = false;          // referenced somewhere (never-used warnings)
  bool Assigned = false;      // assigned or used as a loop counter
  uint8_t MethodFlags = 0;    // TMethodFlag bits
  // Parameter names and types in order (Access = passing mode); for a record
  // or union its fields (Access 2).  Always the same length.
  std::vector<std::string> ParamNames;
  std::vector<TValueDesc> ParamTypes;
  // Default values (constants) of the trailing parameters that have one:
  // ParamDefaults[i] belongs to parameter ParamTypes.size() - ParamDefaults.size() + i.
  std::vector<TValueDesc> ParamDefaults;
  // Owns the texts of string default values (see KeepDefaultText).  A list
  // so that references into it survive appending and an empty one costs no
  // allocation (most identifiers have none).
  std::list<std::string> DefaultTexts;
  bool StdCall = false;       // external declared stdcall (argument order)
  // Code offsets whose operand receives Address once it is known; a 0 entry
  // separates nested loops or cases in the predeclared jump labels.
  std::vector<int32_t> Fixups;
  // Type of a variable, parameter, function result, typed constant or type;
  // value of a constant.
  TValueDesc Desc;
  // Variable: data, frame or string slot offset; procedure: offset of its
  // ENTER; label: code offset; external: 8 x externals index + 4; 0 while
  // unknown.
  int32_t Address = 0;
  // While a call is compiled: argument bytes pushed so far (stdcall order);
  // while a forward declaration is matched: parameters compared so far.
  int32_t ArgCells = 0;
  // External: the name to bind (function, Class.Method, or module + "\n" +
  // name); module: its source file name.
  std::string ExternalName;
  int32_t Column = 0, Line = 0;  // where it was declared
  int32_t ForwardLine = 0;       // line of the forward declaration, when a body followed
  int32_t BodyLine = 0, EndLine = 0;  // lines of a procedure's begin and end
  // Enclosing procedure for locals, class for methods, enumeration for its
  // members; for a class, its parent class.
  std::string Owner;
  int32_t Size = 0;  // bytes of a record or union type
  // Declared by StdLib: set on the globals after StdLib is linked (not part
  // of the stream form), so that a clash can name the module.
  bool FromStdLib = false;

  TKXIdentifier() = default;
  // Copies rebind default-value texts to the copy's own DefaultTexts.
  TKXIdentifier(const TKXIdentifier& other);
  TKXIdentifier& operator=(const TKXIdentifier& other);
  TKXIdentifier(TKXIdentifier&&) = default;
  TKXIdentifier& operator=(TKXIdentifier&&) = default;

  // Stores a string default value's text in DefaultTexts and returns the
  // reference to put in the default's Value.Text.
  TText KeepDefaultText(std::string_view text);
  // Index of text in DefaultTexts (by reference), or -1.
  int32_t DefaultTextIndex(TText text) const noexcept;
  // The i-th entry of DefaultTexts, or nullptr.
  TText DefaultText(size_t i) const noexcept;
  // The default of parameter i (0-based), or nullptr.
  const TValueDesc* DefaultOf(size_t param) const noexcept;
  // Name after its last point: a member's own name.
  std::string_view ShortName() const noexcept;
};

// Limits the stream reader enforces; a stream beyond them is corrupt.
inline constexpr uint32_t kMaxStreamText = 16u << 20;        // bytes of one name or text
inline constexpr uint32_t kMaxStreamIdentifiers = 1u << 22;  // identifiers of one table
inline constexpr uint32_t kMaxStreamParams = 1u << 16;       // parameters or fields of one identifier
inline constexpr uint32_t kMaxStreamFixups = 1u << 20;       // fixups of one identifier

// A table of identifiers sorted by name, ignoring ASCII case.  Each
// identifier is allocated on its own, so references to it stay valid while
// other names are added; Clear, Assign and LoadFromStream end them.  A hash
// index beside the sorted array answers FindItem without a binary search;
// names must not change once added.
class TKXIdentifiers {
 public:
  explicit TKXIdentifiers(bool allowDuplicates = false) : AllowDuplicates(allowDuplicates) {}
  TKXIdentifiers(const TKXIdentifiers&) = delete;  // use Assign
  TKXIdentifiers& operator=(const TKXIdentifiers&) = delete;

  // Set for the symbol list: equal names may repeat; a new one goes before
  // the existing equal names.
  bool AllowDuplicates;

  // Binary search.  Found: index is the first of the equal names.  Not
  // found: index is the insertion position; -1 for an empty name.
  bool Find(std::string_view name, int32_t& index) const;
  // Inserts a new empty identifier named name at the Find position and
  // returns its index; -1 for an empty name, or a name already present when
  // duplicates are not allowed.
  int32_t Add(std::string_view name);
  // Add of the identifier's name, then every other field copied (texts are
  // interned into this table's pool).  -1 as Add.
  int32_t AddCopy(const TKXIdentifier& identifier);

  TKXIdentifier& Item(int32_t index);  // EKXError for an index out of range
  const TKXIdentifier& Item(int32_t index) const;
  int32_t Count() const noexcept { return int32_t(items_.size()); }
  // Capacity of the items array; grows by a quarter when longer than 64,
  // by 16 when longer than 8, else by 4.
  int32_t Capacity() const noexcept { return int32_t(items_.capacity()); }
  // The identifier named name (first of equal ones), or nullptr.
  TKXIdentifier* FindItem(std::string_view name);
  const TKXIdentifier* FindItem(std::string_view name) const;

  // Frees all identifiers and the interned texts.
  void Clear() noexcept;
  // Changes whenever Clear, Assign or LoadFromStream replace the
  // identifiers: references taken under another generation are gone.
  uint64_t Generation() const noexcept { return generation_; }
  // Makes this table a deep copy of other (AllowDuplicates included), with
  // every text interned into this table's own pool.
  void Assign(const TKXIdentifiers& other);

  // Texts that this table's descriptors reference after AddCopy, Assign
  // or loading.
  TKXTextPool& Strings() noexcept { return strings_; }

  // The whole table, descriptors included; texts are written as texts and
  // interned again on load (a type name takes the spelling of the loaded
  // type identifier of that name when there is one).  Load reads exactly
  // the bytes Save wrote, so other data may follow in the same stream.  A
  // truncated or corrupt stream raises EKXError and leaves the table as it
  // was.
  void SaveToStream(std::ostream& out) const;
  void LoadFromStream(std::istream& in);

 private:
  // One entry of the hash index: an empty one has no item.
  struct IndexSlot {
    uint64_t hash = 0;
    TKXIdentifier* item = nullptr;
  };

  void Grow();
  // Puts identifier at index of the sorted array and makes it the indexed
  // one of its name (it is the first of equal names there).
  void insertAt(int32_t index, std::unique_ptr<TKXIdentifier> identifier);
  // Drops every identifier (items_ and their owners).
  void dropItems() noexcept;
  void reindex();
  // Position of name's entry in the index, or of the empty entry where it
  // would go; the index must not be empty.
  size_t indexSlot(std::string_view name, uint64_t hash) const noexcept;
  // Makes room for one more entry, keeping the index at most half full.
  void reserveIndex(size_t entries);
  std::vector<TKXIdentifier*> items_;
  // The owners of items_: a load decodes its identifiers into one block
  // (one allocation instead of one per name), the ones added later or
  // copied are allocated one by one.
  std::unique_ptr<TKXIdentifier[]> block_;
  std::vector<std::unique_ptr<TKXIdentifier>> added_;
  // Open addressing with linear probing, a power of two long (or empty):
  // the first identifier of each name in items_.  Names are never removed,
  // only all at once.
  std::vector<IndexSlot> index_;
  size_t indexed_ = 0;
  TKXTextPool strings_;
  uint64_t generation_ = 0;
};

// Re-points every text reference of the identifier's descriptors into pool
// (default texts owned by the identifier itself stay where they are).
void InternTexts(TKXIdentifier& identifier, TKXTextPool& pool);

}  // namespace kx
