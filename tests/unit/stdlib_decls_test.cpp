// StdLib against the libraries, from the compiler's own facts.
//
// StdLib is compiled by the compiler, and every external function and
// method it leaves in the globals table is bound as Link would bind it.
// The native entry must remove exactly the cells the compiler pushes for a
// call (ExternalShape) and answer with the call kind the compiler uses;
// every external must also be described in docs/library.md.  Nothing here
// lists names, so a declaration added to StdLib is checked as soon as it is
// written.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "classes/classes.h"
#include "classes/object_model.h"
#include "compiler/compiler.h"
#include "compiler/declaration_text.h"
#include "compiler/external_shape.h"
#include "gui/gui.h"
#include "sql/sql.h"
#include "vm/errors.h"
#include "vm/link.h"
#include "vm/machine.h"
#include "vm/native.h"

namespace kx {
namespace {
namespace fs = std::filesystem;

fs::path unitsDir() {
  const char* dir = std::getenv("KX_UNITS_DIR");
  return dir && *dir ? fs::path(dir) : fs::path(KX_SOURCE_UNITS_DIR);
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TKXVM& machine() {
  static TKXVM vm;
  return vm;
}

// Compiles an empty program with StdLib linked; the compiler keeps its
// tables for the checks.
TKXCompiler& compilerWith(std::string_view source) {
  static std::vector<std::unique_ptr<TKXCompiler>> compilers;
  TKXCompiler* compiler = compilers.emplace_back(std::make_unique<TKXCompiler>()).get();
  compiler->AttachMachine(&machine());
  compiler->SetOptions(kOptLinkStdLib | kOptOptimize);
  compiler->CompileText(source, "probe.kxs");
  return *compiler;
}

std::string errorsOf(TKXCompiler& c) {
  std::string text;
  for (const TKXErrorRec& e : c.Errors().items())
    text += e.FileName + "(" + std::to_string(e.Line) + "): " + e.Message + "\n";
  return text;
}

std::vector<const TKXIdentifier*> externalsOf(TKXCompiler& c) {
  std::vector<const TKXIdentifier*> out;
  TKXIdentifiers& globals = *c.Scopes().Globals;
  for (int32_t i = 0; i < globals.Count(); ++i) {
    const TKXIdentifier& id = globals.Item(i);
    if (id.Kind == ikExternal || id.Kind == ikExternalMethod) out.push_back(&id);
  }
  return out;
}

// The libraries register their exports and classes once per process; StdLib
// is compiled once.
struct StdLib {
  TKXCompiler* compiler;
  std::vector<const TKXIdentifier*> externals;
  std::string errors;
};

const StdLib& stdLib() {
  static StdLib lib = [] {
    sql::registerExports();
    gui::registerExports();  // the runtime, the classes, the graphical and database libraries
    TKXCompiler& c = compilerWith("begin end.");
    return StdLib{&c, externalsOf(c), errorsOf(c)};
  }();
  return lib;
}

std::string where(const TKXIdentifier& id) {
  return "StdLib, line " + std::to_string(id.Line) + ": " + DeclarationText(id) + " (bound to \"" +
         id.ExternalName + "\")";
}

CallKind kindOf(const TExternalShape& shape) {
  if (shape.ResultSlot) return CallKind::ResultSlot;
  switch (shape.CallOp) {
    case Op::FUNC: return CallKind::Func;
    case Op::FFUNC: return CallKind::FFunc;
    case Op::BFUNC: return CallKind::BFunc;
    default: return CallKind::Proc;
  }
}

const char* kindName(CallKind k) {
  switch (k) {
    case CallKind::Proc: return "PROC";
    case CallKind::Func: return "FUNC";
    case CallKind::FFunc: return "FFUNC";
    case CallKind::BFunc: return "BFUNC";
    case CallKind::ResultSlot: return "PROC with a result slot";
  }
  return "?";
}

// What is wrong with one external, or "" when its entry fits the call.
std::string mismatch(const TKXIdentifier& id, TKXScopes& scopes) {
  if (id.ExternalName.find('\n') != std::string::npos)
    return "binds to a function of a native module; StdLib declares library functions only";
  uint32_t entryPoint = 0;
  try {
    entryPoint = bindExternalName(id.ExternalName);
  } catch (const EKXVMError& e) {
    return std::string("has no native entry: ") + e.what();
  }
  const NativeEntry& entry = nativeEntry(entryPoint);
  TExternalShape shape = ExternalShape(id, scopes);
  std::string why;
  if (entry.cells != shape.Cells)
    why += "the compiler pushes " + std::to_string(shape.Cells) + " cells, the entry removes " +
           std::to_string(entry.cells) + "; ";
  if (entry.kind != kindOf(shape))
    why += std::string("the compiler calls it with ") + kindName(kindOf(shape)) + ", the entry answers " +
           kindName(entry.kind) + "; ";
  return why;
}

TEST(StdLibDeclarations, CompilesCleanly) {
  const StdLib& lib = stdLib();
  EXPECT_EQ(lib.errors, "");
  // Functions, methods, constructors and property accessors are all there.
  EXPECT_GT(lib.externals.size(), 300u);
}

TEST(StdLibDeclarations, EveryExternalMatchesItsNativeEntry) {
  const StdLib& lib = stdLib();
  ASSERT_EQ(lib.errors, "");
  for (const TKXIdentifier* id : lib.externals) {
    std::string why = mismatch(*id, lib.compiler->Scopes());
    EXPECT_EQ(why, "") << where(*id);
  }
}

// The check itself: a declaration whose cells, call kind or name do not fit
// the library is reported, and one that fits is not.
TEST(StdLibDeclarations, MismatchesAreReported) {
  classes::registerClasses();
  TKXCompiler& c = compilerWith(
      "function Trim1(Text: string; Extra: Integer): string; external 'Trim';\n"  // one cell too many
      "function Trim2(Text: string): Integer; external 'Trim';\n"                // FUNC for a result slot
      "function NoSuch(X: Integer): Integer; external 'NoSuchExport';\n"
      "function Ext(X: Integer): Integer; external 'Ext' in 'libnothing.so';\n"
      "type CStrings2 = object(CObject) function Count2: Integer; external NoMethod; end;\n"
      "function Fits(Value: Integer): string; external 'IntToStr';\n"
      "begin end.");
  ASSERT_EQ(errorsOf(c), "");
  struct Case {
    const char* name;
    const char* expected;  // a part of the complaint; "" for none
  } cases[] = {
      {"Trim1", "the compiler pushes 3 cells, the entry removes 2"},
      {"Trim2", "the compiler calls it with FUNC, the entry answers PROC with a result slot"},
      {"NoSuch", "has no native entry: Undefined external function \"NoSuchExport\""},
      {"Ext", "native module"},
      {"CStrings2.Count2", "has no native entry: Undefined external class \"CStrings2\""},
      {"Fits", ""},
  };
  for (const Case& k : cases) {
    const TKXIdentifier* id = c.Scopes().Lookup(k.name);
    ASSERT_NE(id, nullptr) << k.name;
    std::string why = mismatch(*id, c.Scopes());
    if (*k.expected == 0) EXPECT_EQ(why, "") << k.name;
    else EXPECT_NE(why.find(k.expected), std::string::npos) << k.name << ": " << why;
  }
}

// Every export and every registered class has its declaration: a library
// routine that scripts cannot reach through StdLib is a gap.  Other tests
// register exports and classes of their own in this process, so the check
// runs in a fresh copy of this program that registers only the libraries.
constexpr const char* kFreshProcess = "KX_STDLIB_FRESH_PROCESS";

std::vector<std::string> undeclaredExportsAndClasses() {
  const StdLib& lib = stdLib();
  std::set<std::string> bound;
  std::set<std::string> classes;
  std::set<uint32_t> routines;
  for (const TKXIdentifier* id : lib.externals) {
    bound.insert(id->ExternalName);
    if (!id->Owner.empty()) classes.insert(id->Owner);
    if (id->Kind == ikExternal) routines.insert(findExport(id->ExternalName));
  }
  std::vector<std::string> missing;
  // A routine exported under a second name for old images (DateToStr and
  // the like) needs one declaration, not two.
  for (const auto& [name, entry] : exportedNames())
    if (!bound.count(name) && !routines.count(entry)) missing.push_back("the export \"" + name + "\"");
  for (const classes::ClassInfo* info : classes::registeredClasses())
    if (!classes.count(info->name())) missing.push_back("the class " + info->name());
  return missing;
}

TEST(StdLibDeclarations, EveryExportAndClassIsDeclared) {
  if (std::getenv(kFreshProcess)) {
    ASSERT_EQ(stdLib().errors, "");
    for (const std::string& what : undeclaredExportsAndClasses()) ADD_FAILURE() << what << " has no declaration in StdLib";
    return;
  }
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string command = std::string(kFreshProcess) + "=1 '" + self +
                        "' --gtest_filter=StdLibDeclarations.EveryExportAndClassIsDeclared 2>&1";
  FILE* child = popen(command.c_str(), "r");
  ASSERT_NE(child, nullptr);
  std::string output;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, child)) > 0;) output.append(buffer, n);
  int status = pclose(child);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// A property P of a script class is the method pair GetP and SetP, so every
// pair a class publishes is declared as a property: scripts read and assign
// it as one name (list.Data := block), never as two methods.
TEST(StdLibDeclarations, EveryGetSetPairIsAProperty) {
  const StdLib& lib = stdLib();
  ASSERT_EQ(lib.errors, "");
  std::set<std::string> declaredClasses, propertySetters;
  for (const TKXIdentifier* id : lib.externals) {
    if (!id->Owner.empty()) declaredClasses.insert(id->Owner);
    if (id->IsSetter) propertySetters.insert(id->ExternalName);
  }
  for (const classes::ClassInfo* info : classes::registeredClasses()) {
    if (!declaredClasses.count(info->name())) continue;  // other tests' classes
    for (const auto& [getter, entry] : info->methods()) {
      if (!getter.starts_with("Get")) continue;
      std::string property = getter.substr(3), setter = "Set" + property;
      bool paired = false;
      for (const auto& method : info->methods()) paired = paired || method.first == setter;
      if (!paired) continue;
      EXPECT_TRUE(propertySetters.count(info->name() + "." + setter))
          << info->name() << " publishes " << getter << " and " << setter << ", but StdLib does not declare them as "
          << "the property " << info->name() << "." << property;
    }
  }
}

// The names the compiler itself calls (casts from Variant, val, str, the
// CObject methods of str and is) with the shapes it relies on.
TEST(StdLibDeclarations, NamesTheCompilerUses) {
  const StdLib& lib = stdLib();
  ASSERT_EQ(lib.errors, "");
  struct Case {
    const char* name;
    const char* declaration;
  } cases[] = {
      {"VarCast", "procedure VarCast(V, Dest: Pointer; TypeCode: Integer)"},
      {"StrToIntDef", "function StrToIntDef(Text: string; Default: Integer): Integer"},
      {"StrToFloatDef", "function StrToFloatDef(Text: string; Default: Real): Real"},
      {"StrToBoolDef", "function StrToBoolDef(Text: string; Default: Boolean): Boolean"},
      {"CObject.ToString", "function ToString(Arg: string = ''): string"},
      {"CObject.ToStringFmt", "function ToStringFmt(Fmt: string): string"},
      {"CObject.InheritsFrom", "function InheritsFrom(AClassName: string): Boolean"},
  };
  for (const Case& c : cases) {
    const TKXIdentifier* id = lib.compiler->Scopes().Globals->FindItem(c.name);
    ASSERT_NE(id, nullptr) << c.name;
    EXPECT_EQ(DeclarationText(*id), c.declaration);
  }
  // str(x) and str(x, f) of every simple type that has no text of its own.
  for (const char* type : {"Integer", "Real", "Boolean", "Char", "Byte", "Word", "Pointer", "Variant", "TDateTime", "enum"}) {
    for (bool formatted : {false, true}) {
      std::string name = std::string(type) + (formatted ? "ToStringFmt" : "ToString");
      const TKXIdentifier* id = lib.compiler->Scopes().Globals->FindItem(name);
      ASSERT_NE(id, nullptr) << name;
      EXPECT_TRUE(IsProcedureKind(id->Kind)) << name;
      ASSERT_EQ(id->ParamTypes.size(), formatted ? 2u : 1u) << name;
      EXPECT_EQ(id->ParamTypes.back().BaseType, formatted ? uint8_t(btString) : id->ParamTypes[0].BaseType) << name;
      EXPECT_EQ(id->Desc.BaseType, btString) << name;
    }
  }
  for (const char* type : {"Variant", "TArray", "TSafePointer", "TComplex"}) {
    const TKXIdentifier* id = lib.compiler->Scopes().Globals->FindItem(type);
    ASSERT_NE(id, nullptr) << type;
    EXPECT_EQ(id->Desc.BaseType, btRecord) << type;
  }
  EXPECT_EQ(lib.compiler->Scopes().SizeOf(lib.compiler->Scopes().Globals->FindItem("Variant")->Desc), 12);
  EXPECT_EQ(lib.compiler->Scopes().Globals->FindItem("TDateTime")->Desc.BaseType, btReal);
}

// The documentation entry of an external starts with its declaration:
// "`function Name(", "`procedure Name`", "`property Class.P:"...
std::string entryKind(const TKXIdentifier& id, TKXIdentifiers& globals) {
  if (id.MethodFlags & mfConstructor) return "constructor";
  if (id.MethodFlags & mfDestructor) return "destructor";
  if (id.Kind == ikExternalMethod && !id.Owner.empty()) {
    const TKXIdentifier* setter = globals.FindItem(id.Owner + ".Set" + std::string(id.ShortName()));
    if (setter && setter->IsSetter) return "property";
  }
  return id.Desc.BaseType == btVoid && id.Desc.IsScalar() ? "procedure" : "function";
}

TEST(StdLibDeclarations, EveryExternalIsDocumented) {
  const StdLib& lib = stdLib();
  ASSERT_EQ(lib.errors, "");
  std::string doc = readFile(unitsDir().parent_path() / "docs" / "library.md");
  ASSERT_FALSE(doc.empty()) << "docs/library.md is missing";
  TKXIdentifiers& globals = *lib.compiler->Scopes().Globals;
  for (const TKXIdentifier* id : lib.externals) {
    if (id->IsSetter) continue;  // documented with its property
    std::string entry = "`" + entryKind(*id, globals) + " " + id->Name;
    bool found = false;
    for (size_t at = doc.find(entry); at != std::string::npos && !found; at = doc.find(entry, at + 1)) {
      char next = at + entry.size() < doc.size() ? doc[at + entry.size()] : 0;
      found = next == '(' || next == ':' || next == '`';
    }
    EXPECT_TRUE(found) << where(*id) << " has no entry in docs/library.md";
  }
}

}  // namespace
}  // namespace kx
