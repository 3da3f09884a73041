// The four identifier tables of one compiler (locals, globals, module-private
// and the symbol list), where declarations go, the lookup order, the
// predeclared names, and the type rules that need to look named types up:
// sizes of records, class derivation, procedural signatures and assignment
// compatibility.
//
// A compiler created for a used module shares the globals table, the
// interned texts and the symbol list of the compiler that used it (see
// ForModule) and has its own locals and module-private tables.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "compiler/symbols.h"
#include "compiler/types.h"

namespace kx {

// Messages of this layer (raised as EKXCompilerError at the current token).
inline constexpr std::string_view kMsgExpectedIdentifier = "Expected identifier";
inline constexpr std::string_view kMsgAlreadyUsed = "Identifier '%s' is already used";
inline constexpr std::string_view kMsgUnknownIdentifier = "Unknown identifier '%s'";

// A message with its one %s replaced by arg.
std::string FormatMessage(std::string_view message, std::string_view arg);

// What follows "Identifier '%s' is already used" when StdLib declares the name.
inline constexpr std::string_view kNoteStdLibName = " (the name belongs to StdLib; choose another name)";

// The predeclared jump labels of loops and case statements.
inline constexpr std::string_view kLabelBreak = "@Break";
inline constexpr std::string_view kLabelContinue = "@Continue";
inline constexpr std::string_view kLabelEndCase = "@EndCase";
inline constexpr std::string_view kLabelCase = "@Case";

class TKXScopes {
 public:
  // A main compiler's tables: fresh globals, texts and symbol list.
  TKXScopes();
  // The tables of a compiler created for a module used by user: shares its
  // globals, texts and symbol list; own locals and module-private table;
  // IsModuleCompiler set.
  static std::unique_ptr<TKXScopes> ForModule(const TKXScopes& user);
  TKXScopes(const TKXScopes&) = delete;
  TKXScopes& operator=(const TKXScopes&) = delete;

  // The interned texts of descriptors (the compiler's string list).
  std::shared_ptr<TKXTextPool> Texts;
  // Parameters, locals, Result and labels of the procedure being compiled.
  TKXIdentifiers Locals;
  // Top level of the program and interface parts of all used units.
  std::shared_ptr<TKXIdentifiers> Globals;
  // Declarations after a unit's implementation marker.
  TKXIdentifiers ModulePrivate;
  // Copies of declarations for the development environment (duplicates
  // allowed); filled by Publish while Publishing is set.
  std::shared_ptr<TKXIdentifiers> Symbols;

  // Declaration state, kept by the compiler.
  bool InProc = false;              // a procedure body is being compiled
  bool ImplementationPassed = false;  // the unit's implementation marker was passed
  bool IsModuleCompiler = false;    // created for a used module: its names count as used
  bool Publishing = false;          // CollectSymbols is on and this is the main compiler
  std::string ProcName;             // the procedure whose body is compiled (Owner of locals)

  TText Intern(std::string_view text) { return Texts->Intern(text); }

  // The table a declaration goes to: locals in a procedure body, else
  // module-private after the implementation marker, else globals.
  TKXIdentifiers& Target() noexcept;

  // Declares name in the target table.  Errors: empty name "Expected
  // identifier"; name already in the target table "Identifier '%s' is
  // already used" (tables unchanged).  Sets Kind, Address, Desc, Line and
  // Column; Used in a module compiler; a type (kind 1) without a TypeName
  // and a procedural type get their own name as TypeName; Owner is ProcName
  // inside a procedure body.
  TKXIdentifier& Declare(std::string_view name, uint8_t kind, int32_t address, const TValueDesc& desc,
                         int32_t line = 0, int32_t column = 0);
  // Declares a constant-valued identifier: the descriptor is baseType with
  // value, Access 1 when isConstant, else 0.
  TKXIdentifier& DeclareConst(std::string_view name, uint8_t kind, int32_t address, uint8_t baseType, TValue value,
                              bool isConstant, int32_t line = 0, int32_t column = 0);

  // "Identifier '%s' is already used" for a name the target table holds,
  // with a note when StdLib declared it.
  std::string AlreadyUsed(std::string_view name);

  // Looks name up in locals, then globals, then module-private; the first
  // hit wins.  No hit: nullptr, or with mustExist "Unknown identifier '%s'".
  TKXIdentifier* Lookup(std::string_view name, bool mustExist = false);

  // Adds a copy to the symbol list when Publishing is set.
  void Publish(const TKXIdentifier& identifier);

  // Main compiler only, before the first token: empties all tables (the
  // shared globals and symbol list included) and the texts, then enters the predeclared names into globals: the jump labels, the
  // base types Integer, Word, Byte, Real, string, Char, Boolean, Pointer
  // (TypeName nil), and the constants Empty, __CompilerVersion__ and
  // __VMVersion__ (versions such as 100 become 1.00).
  void Reset(int32_t compilerVersion, int32_t vmVersion);

  // --- Type rules that look named types up ---

  // The identifier of a named type (kind 1 or 2), or nullptr.
  const TKXIdentifier* FindType(TText typeName);
  // Size of one element of desc: the record's or union's Size, else the
  // base type's size.
  int32_t ElementSize(const TValueDesc& desc);
  // Bytes of a value of desc (elements times element size).
  int64_t SizeOf(const TValueDesc& desc);
  // The type name of part of an array (fewer dimensions, down to one
  // element): a named array type of unnamed elements carries its own name,
  // which its parts lose.
  void NamePart(TValueDesc& part);
  // Whether class source is target or derives from it, following the parent
  // (Owner) of each class; a cycle in the chain ends the walk with false.
  bool DerivesFrom(std::string_view source, std::string_view target);
  // Whether two procedural values fit: same result base type, same number
  // of parameters, each of identical type and the same passing mode.  A
  // name resolves to a procedural type or to a procedure (kinds 12 to 15).
  bool SameProcSignature(std::string_view a, std::string_view b);
  // Whether source can be stored into target (all four rules, in order).
  bool Assignable(const TValueDesc& target, const TValueDesc& source);

  // A field of a record or union type, found by name ignoring case: its
  // index in the field lists, its offset (the sizes of the fields before
  // it; 0 in a union) and its type.  False when there is no such field.
  struct TFieldRef {
    int32_t Index = -1;
    int64_t Offset = 0;
    const TValueDesc* Type = nullptr;
  };
  bool FindField(const TKXIdentifier& recordType, std::string_view field, TFieldRef& found);
  // The member Class.member of a class or of the nearest ancestor that
  // declares it (following each class's parent), or nullptr.
  TKXIdentifier* FindMember(std::string_view className, std::string_view member);

 private:
  const TKXIdentifier* FindProcLike(std::string_view name);
  const TKXIdentifier* FindClass(std::string_view name);
  int64_t ChainLimit() const;
};

}  // namespace kx
