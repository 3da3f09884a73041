// TKXCompiler: the semantic layer of the one-pass compiler.  The parser
// (compiler/parser.h) hands it every reduction; it declares names, checks
// types, folds constants and emits instructions straight into the attached
// machine.  The actions are split by construct:
//   emitter.cpp       instructions, insertion, fixups, fusions, storage
//   declarations.cpp  headers, uses, labels, constants, variables, types, procedures
//   expressions.cpp   loading, conversion, stores, operators with folding,
//                     the conditional operator, built-ins
//   designators.cpp   names, fields, indexing, calls and arguments
//   statements.cpp    assignment and control structures, and the actions of
//                     expressions (literals, operators) in expression()
//   driver.cpp        CompileFile/CompileStream, dispatch, diagnostics, modules
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "compiler/diagnostics.h"
#include "compiler/directive_host.h"
#include "compiler/lexer.h"
#include "compiler/options.h"
#include "compiler/parser.h"
#include "compiler/scopes.h"
#include "compiler/sem_value.h"
#include "vm/opcodes.h"

namespace kx {

class TKXVM;

// The data image of a compilation: zeroed memory from calloc, whose pages
// the system provides only when they are written (most programs use a few
// kilobytes of the megabyte).
class TDataImage {
 public:
  explicit TDataImage(size_t size);
  ~TDataImage();
  TDataImage(const TDataImage&) = delete;
  TDataImage& operator=(const TDataImage&) = delete;
  uint8_t* data() noexcept { return bytes_; }
  uint8_t* begin() noexcept { return bytes_; }
  uint8_t* end() noexcept { return bytes_ + size_; }
  size_t size() const noexcept { return size_; }

 private:
  uint8_t* bytes_;
  size_t size_;
};

// Standard-library cache: what linking StdLib left behind, read back by
// later compilations of the same compiler object.
struct TStdLibCache {
  bool Valid = false;
  // The three streams are views into Bytes, which holds them (and, when the
  // cache was read from its file, the rest of the file): reading the file
  // copies none of them.  A heap block, so moving the cache keeps the views.
  std::string_view Globals;  // the globals table as a stream
  std::string_view Symbols;  // the symbol list as a stream
  std::string_view Image;    // the machine image (SaveToStream)
  std::unique_ptr<char[]> Bytes;
  std::vector<uint8_t> Data;  // the data image bytes in use
  int32_t DataSize = 0;
};

// The member of TKXCompiler that compiles a semantic action of the grammar:
// each action has exactly one; None only for Action::None.
enum class ActionHandler : uint8_t { None, Declaration, TypeSpec, Statement, Expression, Designator };
ActionHandler HandlerOf(grammar::Action action);

// The place of a symbol in the rules of actions that one case handles
// together (grammar::pos): the build stops where their rules place it apart.
template <int First, int... Others>
consteval int samePlace() {
  static_assert(((Others == First) && ...), "the rules of these actions place the symbol apart");
  return First;
}

class TKXCompiler : public ParserSemantics {
 public:
  // Without a parent: owns diagnostics, data image, globals and the cache.
  // With one (a used module): shares them with the parent.
  explicit TKXCompiler(TKXCompiler* parent = nullptr);
  ~TKXCompiler() override;
  TKXCompiler(const TKXCompiler&) = delete;
  TKXCompiler& operator=(const TKXCompiler&) = delete;

  void AttachMachine(TKXVM* vm) { vm_ = vm; }
  TKXVM* Machine() const { return vm_; }
  void SetOptions(uint16_t options) { options_ = options; }
  uint16_t Options() const { return options_; }
  void SaveOptions() { savedOptions_ = options_; }
  void RestoreOptions() { options_ = savedOptions_; }
  void SetSearchPath(std::string path) { searchPath_ = std::move(path); }
  void SetTabWidth(int width) { tabWidth_ = width > 0 ? width : 1; }
  void SetStopAddress(int32_t address) { stopAddress_ = address; }
  void SetCapturePosition(int32_t line, int32_t column) { captureLine_ = line, captureColumn_ = column; }
  void ClearSymbols();
  // Keeps the linked standard library in a file under `directory` as well
  // and reads it back in later processes (compiler/stdlib_cache_file.h).
  // Empty (the default): no file is read or written.
  void SetStdLibCacheDirectory(std::string directory) { cacheDirectory_ = std::move(directory); }

  bool CompileFile(const std::string& name);
  bool CompileStream(std::istream& stream, const std::string& fileName);
  bool CompileText(std::string_view source, const std::string& fileName);

  bool HasErrors() const { return errors_->ErrorCount() > 0; }
  TKXErrors& Errors() { return *errors_; }
  int32_t CodeSize() const;
  TKXScopes& Scopes() { return *scopes_; }

  void onReduce(grammar::Action action, int rule, SemValue* rhs, int count, SemValue& result) override;

 private:
  friend struct CompilerAccess;
  // loadAt's target when the value keeps its type, and its offset for
  // code at the end.
  static constexpr uint8_t kNoConversion = btVoid;
  static constexpr int32_t kAtEnd = -1;
  // A jump that recovery left without a start: Patch ignores it.
  static constexpr int32_t kNoMark = -1;
  // Bytes of an instruction, for code that jumps over or removes some.
  static constexpr int32_t lengthOf(Op op) { return instructionLength(opInfo(op).kind); }
  // A Variant on the stack: 8 bytes of payload, then the type code.
  static constexpr int32_t kVariantSize = 12;
  // What SemValue::i carries from an action to the rules above it.
  static constexpr int32_t kStringCharAccess = 0x5C5C;  // `s[i]`: SGETCH or SPUTCH still to come
  static constexpr int32_t kIndexListMark = 0x1D1D;     // an IndexList: the indexing still to finish
  static constexpr int32_t kSingleChar = 1;             // a string literal that is one character (in r)
  static constexpr int32_t kHasValue = 1;               // a default value, a binding, a typed constant begun
  static constexpr int32_t kCountUp = 1, kCountDown = -1;  // a for loop's direction, the FOR operand
  enum ExternalSpec : int32_t { kExternalName = 1, kExternalModule = 2 };  // bits of `external [name] [in module]`
  // ---- driver.cpp ----
  void compileSource(const std::string& text, const std::string& fileName);
  [[noreturn]] void fail(const std::string& message);
  [[noreturn]] void hard(const std::string& message);
  void warn(const std::string& message);
  void warnAt(const std::string& message, const TKXIdentifier& id);
  bool opt(uint16_t bit) const { return (options_ & bit) != 0; }
  [[noreturn]] void unhandledAction(grammar::Action action);
  void neverUsedWarnings(TKXIdentifiers& table);
  void finishCompilation();
  std::string findModuleFile(const std::string& name, const std::string& path);
  void compileUsedModules();
  void linkStdLib();
  void readOrCompileStdLib();
  bool readStdLibCache(const TStdLibCache& cache);
  void fillStdLibCache(TStdLibCache& cache);

  // ---- emitter.cpp ----
  int32_t Here() const;
  int32_t Emit(Op op, int32_t a = 0, int32_t b = 0, int32_t c = 0);
  int32_t EmitAt(int32_t offset, Op op, int32_t a = 0, int32_t b = 0, int32_t c = 0);
  int32_t EmitReal(int32_t offset, Op op, double x);
  int32_t EmitText(int32_t offset, Op op, int32_t slot, std::string_view text);
  int32_t insert(int32_t offset, Op op, const uint8_t* operands, int32_t operandBytes);
  bool tryFuse(int32_t offset, Op op, int32_t a);
  bool inRing(int32_t offset) const;
  void Patch(int32_t offset, int32_t value, int index = 0);
  int32_t OperandAt(int32_t offset, int index = 0) const;
  Op OpAt(int32_t offset) const;
  void removeCode(int32_t offset, int32_t length);
  void AddFixup(TKXIdentifier& id, int32_t offset) {
    id.Fixups.push_back(offset);
    if (offset > emit_.maxFixup) emit_.maxFixup = offset;
    noteFixupHolder(id);
  }
  void noteFixupHolder(TKXIdentifier& id);
  void shiftFixups(int32_t offset, int32_t length);
  void ResolveFixups(TKXIdentifier& id);
  void PushMarker(TKXIdentifier& id) { id.Fixups.push_back(0); }
  int32_t Label();  // Here as a jump target: no fusion reaches across it
  int32_t AllocVar(const TValueDesc& desc);
  int32_t AllocTemp(uint8_t baseType);
  int32_t allocSize(const TValueDesc& desc, int64_t size);
  void EmitAddress(int32_t address, uint8_t baseType);
  void emitVariableAddress(const TKXIdentifier& id);
  void addSymbol(std::string_view name, int32_t value, std::string_view type);
  void assignExternals(TKXIdentifiers& table);
  void resolveAllFixups(TKXIdentifiers& table);

  // ---- expressions.cpp ----
  TKXIdentifier& label(std::string_view name);
  void Load(SemValue& v, uint8_t target, int32_t at = kAtEnd);
  int32_t loadAt(TValueDesc& d, uint8_t target, int32_t at);
  void Store(const TValueDesc& target);
  bool isVariant(const TValueDesc& d) const;
  int32_t variantToScalar(TValueDesc& d, uint8_t target, int32_t at);
  static bool scalarTarget(uint8_t target);
  void toVariant(TValueDesc& d);
  bool convertible(const TValueDesc& from, uint8_t to) const;
  void binary(SemValue& left, int op, SemValue& right, int32_t mark, SemValue& result);
  void unary(int op, SemValue& operand, SemValue& result);
  void checkSimple(const SemValue& v);
  std::string typeText(const TValueDesc& d) const { return TypeText(d); }
  void builtin(grammar::Action action, SemValue* rhs, int count, SemValue& result);
  void conditional(SemValue* rhs, SemValue& result);
  TKXIdentifier* findFunction(std::string_view name);
  static bool formatFits(const std::string& format, uint8_t baseType);
  void callHelper(TKXIdentifier& fn, bool asStatement, SemValue& result);

  // ---- designators.cpp ----
  void designator(grammar::Action action, SemValue* rhs, int count, SemValue& result);
  void nameRef(SemValue& name, SemValue& result);
  void member(SemValue& object, SemValue& name, SemValue& result);
  void indexFirst(SemValue& base, SemValue& index, SemValue& result);
  void index(SemValue& base, SemValue& index);
  void finishIndex(SemValue& v);
  void beginCall(TKXIdentifier& callee, SemValue& result, bool method);
  TKXIdentifier* procTypeOf(const TValueDesc& d);
  void beginVariableCall(SemValue& callee);
  void arrayElement(SemValue& arg);
  void packArrayValue(const TValueDesc& array, int32_t count, int64_t element);
  void spillToTemp(TValueDesc& a);
  void argumentStart();
  void argument(SemValue& arg);
  void passArgument(SemValue& arg, const TValueDesc& p, int index);
  void stdcallArgument(const TValueDesc& p);
  void lateBoundMember(TKXIdentifier& exec, const std::string& name, SemValue& result);
  void finishLateBound();
  void noteUse(const SemValue& v);
  void finishCall(SemValue& callee, bool asStatement, SemValue& result);
  void designatorValue(SemValue& v, SemValue& result);

  // ---- statements.cpp ----
  void statement(grammar::Action action, SemValue* rhs, int count, SemValue& result);
  void expression(grammar::Action action, SemValue* rhs, int count, SemValue& result);
  void assign(SemValue& target, SemValue& value);
  void incDec(SemValue& target, SemValue* amount, bool decrement);
  void leaveConstructs(bool toLoop);

  // ---- declarations.cpp ----
  void declaration(grammar::Action action, SemValue* rhs, int count, SemValue& result);
  void typeSpec(grammar::Action action, SemValue* rhs, int count, SemValue& result);
  TValueDesc constantOf(SemValue& v);
  void procHeader(SemValue& name, SemValue* result, bool isFunction, SemValue* resultType);
  void bodyStart();
  void bodyEnd();
  void externalBinding(const std::string* externalName, const std::string* module, bool stdcall);
  void declareVariable(const std::string& name, int32_t line, int32_t column, const TValueDesc& desc);
  void mainBlockStart();
  void programEnd();
  void programHeader(const std::string& name, bool isUnit);

  // Shared state.
  TKXCompiler* parent_;
  TKXVM* vm_ = nullptr;
  uint16_t options_ = 0, savedOptions_ = 0;
  std::string searchPath_;
  int tabWidth_ = 1;
  int32_t stopAddress_ = 0;
  int32_t captureLine_ = 0, captureColumn_ = 0;
  std::shared_ptr<TKXErrors> errors_;
  std::shared_ptr<TDataImage> data_;  // the data image (1 MiB), shared with module compilers
  size_t dataUsed_ = 0;  // bytes of the data image the last compilation may have written
  std::shared_ptr<TStdLibCache> cache_;
  std::string cacheDirectory_;  // of the on-disk StdLib cache; empty: none
  // Source files read by this compilation and its modules (modules and includes).
  std::shared_ptr<std::vector<std::string>> sourcesRead_;
  std::unique_ptr<TKXScopes> scopes_;
  std::unique_ptr<Diagnostics> diag_;

  // The source being read.
  struct ScannerState {
    std::unique_ptr<CompilerDirectives> directives;
    std::unique_ptr<Lexer> lexer;
    std::string fileName;
  };
  ScannerState scan_;

  // Code and storage: the sizes of the frame being compiled, the fusion
  // ring and the fixups.
  struct FixupHolder {
    TKXIdentifiers* table;
    uint64_t generation;
  };
  struct EmitterState {
    int32_t localSize = 0;          // bytes of locals (arguments while a header is declared)
    int32_t localStrings = 0;       // string slots of the current procedure
    int32_t argBytes = 0;
    int32_t stringArgCopies = 0;    // slots holding copies of by-value string arguments
    int32_t allocAt = -1, sallocAt = -1;  // main block placeholders
    std::array<int32_t, 50> ring{};
    int ringIndex = 0;
    int ringCount = 0;
    int32_t barrier = 0;
    // No fixup of any table lies beyond this offset, so an insertion behind
    // it need not look through the tables (code of modules and of a cached
    // StdLib counts as fixups up to its end).
    int32_t maxFixup = 0;
    // The identifiers of the three tables that may hold fixups, so that an
    // insertion walks those instead of every identifier.  An entry counts
    // only while its table keeps the generation it was noted under (locals
    // are freed at the end of each procedure).  Fixups that arrive other
    // than through AddFixup (a loaded StdLib, a used module's compiler
    // sharing the globals) set fixupHoldersStale, and the next insertion
    // rebuilds the list from the tables.
    std::unordered_map<TKXIdentifier*, FixupHolder> fixupHolders;
    bool fixupHoldersStale = true;
  };
  EmitterState emit_;

  // Declarations: the module, the procedure and the declaration being compiled.
  struct NamePos {
    std::string name;
    int32_t line, column;
  };
  struct Param {
    std::string name;
    TValueDesc desc;  // Access = passing mode
    bool hasDefault = false;
    TValueDesc def;
  };
  struct UsedModule {
    std::string name, path;
  };
  struct DeclarationState {
    bool inMain = false;
    bool isUnit = false, isStdLib = false;
    bool mainKeepSymbols = false;
    TKXIdentifier* proc = nullptr;  // procedure whose body is compiled
    TKXIdentifier* programIdentifier = nullptr;  // the header's name, declared before StdLib
    std::vector<NamePos> names;                 // the current identifier list
    std::vector<Param> params;
    uint8_t passMode = pmValue;
    bool defaultSeen = false;
    std::vector<TRange> ranges;
    TKXIdentifier* typeDecl = nullptr;  // record, union, enumeration, set or class being declared
    std::string typeDeclName;
    bool openEnum = false, isSet = false;
    std::string className;       // class whose body is compiled
    std::string classModule;     // its `in 'module'`
    TKXIdentifier* header = nullptr;  // procedure whose header was just compiled
    bool headerWasForward = false;
    int32_t typedConstBase = 0;
    TValueDesc typedConstType;
    int typedConstDepth = 0;
    int64_t typedConstCount = 0;
    std::vector<UsedModule> uses;
  };
  DeclarationState decl_;

  // Statements: enclosing loops, cases and parts of try blocks, innermost
  // last (break, continue and goto drop the cells of those they leave).
  enum ConstructKind : uint8_t { ckLoop, ckCase, ckTry, ckExcept, ckFinally };
  struct Construct {
    ConstructKind kind;
    int32_t cells = 0;  // bytes it holds on the stack: for counters, case selectors, finally flags
    int32_t serial = 0;  // tells apart two constructs at the same depth
  };
  struct StatementState {
    int32_t tryDepth = 0;
    std::vector<Construct> constructs;
    int32_t constructSerial = 0;
    // goto: the constructs around each placed label, and around each jump to
    // a label not placed yet (in the order of the label's fixups).
    std::unordered_map<const TKXIdentifier*, std::vector<Construct>> labelPlaces;
    std::unordered_map<const TKXIdentifier*, std::vector<std::vector<Construct>>> pendingGotos;
    // Jumps of statements waiting for their target (if, while, case, try), innermost last.
    std::vector<int32_t> marks;
    // The predeclared jump labels, found once per generation of the globals
    // (every loop and case statement asks for them).
    std::array<TKXIdentifier*, 4> labels{};
    uint64_t labelsGeneration = ~uint64_t(0);
  };
  StatementState stmt_;
  void enterConstruct(ConstructKind kind, int32_t cells = 0);
  void unwindConstructs(const std::vector<Construct>& from, size_t keep);
  void gotoLabel(TKXIdentifier& label);
  void placeLabel(TKXIdentifier& label);

  // Calls, indexing and array values being compiled, innermost last.
  struct CallState {
    TKXIdentifier* callee = nullptr;  // procedure, external, method or procedural type
    TKXIdentifier* variable = nullptr;  // procedural variable, or nullptr
    int args = 0;
    int32_t allocAt = -1;
    int32_t resultSize = 0;
    bool method = false;
    uint8_t savedExpected = 0;
    bool stdcall = false;     // each argument moves below the earlier ones: the first ends on top
    int32_t argBytes = 0;     // stdcall: bytes of the arguments pushed so far
    bool lateBound = false;   // __Exec of an automation object: the arguments become Variants
    bool put = false;         // late-bound property assignment
    int32_t saveEnd = -1;     // procedural variable: where its SAVE ends
  };
  // The designator being indexed and the indexes so far.
  struct IndexState {
    TValueDesc desc;
    int count = 0;
    bool string = false;
  };
  // An array value `[a, b, ...]`: the first element's type and the count.
  struct ArrayState {
    TValueDesc first;
    int32_t count = 0;
  };
  struct CallsState {
    std::vector<CallState> stack;
    std::vector<IndexState> indexing;
    std::vector<ArrayState> arrays;
    uint8_t expected = btInteger;  // expected base type of context-typed constructs
    bool expectedTArray = false;
  };
  CallsState call_;
};

}  // namespace kx
