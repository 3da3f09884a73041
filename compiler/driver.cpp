// The compiler driver: one compilation from start to end (file lookup,
// machine reset, parse, missing forward definitions, external slots, data
// image, never-used warnings), the recording of diagnostics, the compilation
// of used modules and the link of the standard declarations module.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "compiler/compiler.h"
#include "compiler/messages.h"
#include "compiler/stdlib_cache_file.h"
#include "vm/errors.h"
#include "vm/machine.h"
#include "vm/units_dir.h"
#include "vm/version.h"
#include "vm/view_stream.h"

namespace kx {

namespace fs = std::filesystem;
namespace A = grammar;

// calloc zero-fills all size bytes, and a failed allocation throws bad_alloc, so a constructed
// image always owns a zeroed buffer of the requested size.
TDataImage::TDataImage(size_t size) : bytes_(static_cast<uint8_t*>(std::calloc(size, 1))), size_(size) {
  if (!bytes_) throw std::bad_alloc();
}

TDataImage::~TDataImage() { std::free(bytes_); }

// A child compiler for a used module shares the parent's error list, data image, StdLib cache and
// source list through shared pointers, so whatever the child records or allocates lands in the
// parent's state. Only its scopes are new, and they are built from the parent's. A root compiler
// creates all of these itself, with the data image sized to the machine's whole memory capacity.
TKXCompiler::TKXCompiler(TKXCompiler* parent) : parent_(parent) {
  if (parent) {
    errors_ = parent->errors_;
    data_ = parent->data_;
    cache_ = parent->cache_;
    sourcesRead_ = parent->sourcesRead_;
    scopes_ = TKXScopes::ForModule(*parent->scopes_);
  } else {
    errors_ = std::make_shared<TKXErrors>();
    data_ = std::make_shared<TDataImage>(TKXVM::MemoryCapacity);
    cache_ = std::make_shared<TStdLibCache>();
    sourcesRead_ = std::make_shared<std::vector<std::string>>();
    scopes_ = std::make_unique<TKXScopes>();
  }
}

TKXCompiler::~TKXCompiler() = default;

// Empties both the globals table and the symbol list. The module-private and local tables are left
// as they are.
void TKXCompiler::ClearSymbols() {
  scopes_->Globals->Clear();
  scopes_->Symbols->Clear();
}

// ---- Diagnostics -------------------------------------------------------------

void TKXCompiler::fail(const std::string& message) { diag_->fail(message); }
void TKXCompiler::hard(const std::string& message) { diag_->hardError(message); }

// Warnings pass only while the warnings option bit is set. A directive can flip that bit in the
// middle of a source, so the bit is tested for each message rather than once per compilation.
void TKXCompiler::warn(const std::string& message) {
  if (opt(kOptWarnings)) diag_->warning(message);
}

void TKXCompiler::warnAt(const std::string& message, const TKXIdentifier& id) {
  if (opt(kOptWarnings)) diag_->warningAt(message, scan_.fileName, id.Line, id.Column);
}

void TKXCompiler::neverUsedWarnings(TKXIdentifiers& table) {
  if (!opt(kOptWarnings)) return;
  for (int32_t i = 0; i < table.Count(); ++i) {
    const TKXIdentifier& id = table.Item(i);
    if (id.Used || id.Line == 0) continue;
    if (IsVariableKind(id.Kind) && id.Name != "Result")
      warnAt(formatMessage(msg::VariableNeverUsed, {id.Name}), id);
    else if (id.Kind == ikProcedure)
      warnAt(formatMessage(msg::ProcedureNeverUsed, {id.Name}), id);
  }
}

// ---- Entry points --------------------------------------------------------------

bool TKXCompiler::CompileFile(const std::string& name) {
  // A name without an extension gets .kxs, so "prog" becomes "prog.kxs" while "prog.txt" is kept.
  // The open-error message shows the name as the caller gave it.
  std::string file = name;
  if (!fs::path(file).has_extension()) file += ".kxs";
  std::string text;
  std::error_code ec;
  if (!Lexer::readSourceFile(file, text)) {
    errors_->Add(formatMessage(msg::CannotOpenFile, {name}), "", TKXErrors::kError, 0, 0);
    return false;
  }
  // The diagnostics file name is the absolute, normalized path. If making the path absolute fails,
  // ec is set and the name as tried is used instead.
  std::string full = fs::absolute(file, ec).lexically_normal().string();
  return CompileText(text, ec ? file : full);
}

// Reads the whole stream and cuts it at the first NUL byte. It then drops every carriage return,
// so "a\r\nb" is compiled as "a\nb".
bool TKXCompiler::CompileStream(std::istream& stream, const std::string& fileName) {
  std::ostringstream buffer;
  buffer << stream.rdbuf();
  std::string text = buffer.str();
  if (size_t zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
  std::string clean;
  clean.reserve(text.size());
  for (char c : text)
    if (c != '\r') clean += c;
  return CompileText(clean, fileName);
}

// A child copies the machine, search path, options, tab width and stop address from its parent on
// each call, so settings the parent changed after construction still apply. Only a root clears the
// shared error list, so module errors accumulate with the program's own. The result is true only
// when the whole shared list has no errors, which for a child includes the parent's earlier ones.
bool TKXCompiler::CompileText(std::string_view source, const std::string& fileName) {
  if (parent_) {
    vm_ = parent_->vm_;
    searchPath_ = parent_->searchPath_;
    options_ = parent_->options_;
    tabWidth_ = parent_->tabWidth_;
    stopAddress_ = parent_->stopAddress_;
  } else {
    errors_->Clear();
  }
  if (!vm_) throw EKXError(formatMessage(msg::VmNotAssigned, {"TKXCompiler"}));
  compileSource(std::string(source), fileName);
  return errors_->ErrorCount() == 0;
}

// Every per-compilation field of the declaration, statement, emitter and call state is reset here.
// A child compiler object is reused for several modules, so it must not carry state from one
// module into the next.
void TKXCompiler::compileSource(const std::string& text, const std::string& fileName) {
  // Per-compilation state.
  decl_.inMain = decl_.isUnit = decl_.isStdLib = false;
  scopes_->InProc = scopes_->ImplementationPassed = false;
  decl_.proc = decl_.header = decl_.typeDecl = decl_.programIdentifier = nullptr;
  stmt_.tryDepth = emit_.localSize = emit_.localStrings = emit_.argBytes = 0;
  emit_.ringIndex = emit_.ringCount = 0;
  emit_.barrier = 0;
  // For a child, maxFixup starts at the current code size because the parent's code before this
  // point can hold fixups. A root sets it to 0 once the machine has been cleared.
  emit_.maxFixup = vm_ ? vm_->CodeSize : 0;
  // Marking the holder map stale makes the first shiftFixups call rebuild it from the tables.
  emit_.fixupHoldersStale = true;
  // A value of -1 lies below every insertion offset, so insert never moves an unset allocation
  // mark.
  emit_.allocAt = emit_.sallocAt = -1;
  decl_.className.clear();
  stmt_.constructs.clear();
  stmt_.labelPlaces.clear(), stmt_.pendingGotos.clear();
  call_.stack.clear();
  decl_.names.clear();
  decl_.params.clear();
  decl_.uses.clear();
  scan_.fileName = fileName;
  // Directives write options_ through the reference held by CompilerDirectives. A root restores
  // this copy at the end, so the next compilation starts from the caller's options.
  const uint16_t startOptions = options_;

  // The order of construction matters: the lexer needs both the diagnostics and the directive
  // host, and the diagnostics then take their token positions from that lexer.
  diag_ = std::make_unique<Diagnostics>(*errors_);
  scan_.directives = std::make_unique<CompilerDirectives>(options_, vm_, diag_.get(), sourcesRead_.get());
  scan_.lexer = std::make_unique<Lexer>(*diag_, scan_.directives.get());
  diag_->setPositionSource(scan_.lexer.get());
  diag_->setWarnings(opt(kOptWarnings));
  scan_.lexer->setTabWidth(tabWidth_);

  // {$S} can change KeepSymbols during the source, so a root puts the saved value back afterwards.
  const bool keepSymbols = vm_->KeepSymbols;
  // Records a message at the current token's file, line and column. Nothing is recorded once the
  // diagnostics have stopped.
  auto recordHere = [&](const std::string& message) {
    if (!diag_->stopped())
      diag_->errorAt(message, scan_.lexer->currentFileName(), scan_.lexer->tokenLine(), scan_.lexer->tokenColumn());
  };
  try {
    // Only a root clears the machine and the data image. Zeroing just the first dataUsed_ bytes
    // means that, after an earlier program left DataSize 100, only 100 bytes are cleared instead
    // of the full memory capacity.
    if (!parent_) {
      vm_->Clear();
      emit_.maxFixup = 0;
      // Only the part earlier compilations used can hold anything.
      std::fill(data_->begin(), data_->begin() + dataUsed_, 0);
      dataUsed_ = 0;
      scopes_->Reset(kVmVersion, kVmVersion);
      scopes_->Publishing = opt(kOptCollectSymbols);
    }
    // The symbol list is cleared for children too.
    scopes_->Symbols->Clear();
    scan_.lexer->start(text, fileName);
    Parser parser(*scan_.lexer, *diag_, this);
    // In a child, hard errors leave the parser, so the parent's catch below can see them and
    // rethrow.
    parser.setPropagateHardErrors(parent_ != nullptr);
    Parser::Result outcome = parser.parse();
    // Missing definitions of forward declarations are checked only after an accepted parse. A root
    // checks both globals and module-private names. A child checks only its module-private names,
    // because the globals are shared and the root checks them. Each report uses the declaration's
    // position, and reaching kMaxErrors turns into a hard error.
    if (outcome == Parser::Result::Accepted && errors_->ErrorCount() <= kMaxErrors) {
      for (TKXIdentifiers* table : {parent_ ? nullptr : scopes_->Globals.get(), &scopes_->ModulePrivate}) {
        if (!table) continue;
        for (int32_t i = 0; i < table->Count(); ++i) {
          TKXIdentifier& id = table->Item(i);
          if (id.Kind != ikForward) continue;
          if (errors_->ErrorCount() >= kMaxErrors) hard(msg::TooManyErrors);
          diag_->errorAt(formatMessage(msg::MissingMethodDefinition, {id.Name}), scan_.fileName, id.Line, id.Column);
        }
      }
    }
    // Any error in the shared list, including those of other modules, prevents finishing.
    if (errors_->ErrorCount() == 0) finishCompilation();
  } catch (const EKXCompilerError&) {
  } catch (const EKXCompilerHardError&) {
    // At the root a hard error simply ends the compilation. In a child the includes are closed
    // first and the error is rethrown, so every level up to the root is abandoned.
    if (parent_) {
      scan_.lexer->closeIncludes();
      throw;
    }
  } catch (const EKXVMError& e) {
    // Machine errors, such as capacity limits, are recorded at the current token. In a child they
    // become hard errors so the parent stops too.
    recordHere(e.what());
    if (parent_) {
      scan_.lexer->closeIncludes();
      throw EKXCompilerHardError(e.what());
    }
  } catch (const std::exception&) {
    // Any other standard exception is recorded as an internal error and handled like a machine
    // error.
    recordHere(msg::InternalError);
    if (parent_) {
      scan_.lexer->closeIncludes();
      throw EKXCompilerHardError(msg::InternalError);
    }
  }
  // This cleanup runs after success and after every caught failure, so a reused child starts its
  // next module with empty locals, module-private names and pending uses.
  scopes_->Locals.Clear();
  scopes_->ModulePrivate.Clear();
  decl_.uses.clear();
  call_.stack.clear();
  scan_.lexer->closeIncludes();
  // dataUsed_ is clamped to the image size. This bounds how much the next root compilation zeroes
  // in the data image.
  if (!parent_) {
    options_ = startOptions;
    vm_->KeepSymbols = keepSymbols;
    dataUsed_ = std::clamp<int64_t>(vm_->DataSize, 0, int64_t(data_->size()));
  }
}

// The root copies the data image directly behind the code in machine memory, after checking that
// code plus data fit. Externals are assigned before the general fixup pass. assignExternals
// patches and clears the fixups of called externals, so resolveAllFixups does not patch them with
// an address that was never set.
void TKXCompiler::finishCompilation() {
  if (!parent_) {
    if (vm_->CodeSize + vm_->DataSize > TKXVM::MemoryCapacity) hard(msg::OutOfMemory);
    std::memcpy(vm_->memory() + vm_->CodeSize, data_->data(), vm_->DataSize);
    assignExternals(*scopes_->Globals);
  }
  assignExternals(scopes_->ModulePrivate);
  if (!parent_) resolveAllFixups(*scopes_->Globals);
  resolveAllFixups(scopes_->ModulePrivate);
  // Never-used warnings are skipped when symbols are kept. Globals are checked only for a root
  // program that is not a unit.
  if (!vm_->KeepSymbols) {
    if (!parent_ && !decl_.isUnit) neverUsedWarnings(*scopes_->Globals);
    neverUsedWarnings(scopes_->ModulePrivate);
  }
}

// ---- Used modules ----------------------------------------------------------------

std::string TKXCompiler::findModuleFile(const std::string& name, const std::string& path) {
  // Backslashes become slashes, and the default file is name plus ".kxs". A path that names an
  // existing file is returned as is. An absolute path that does not exist gives "". Otherwise the
  // search order is the current source's directory, then the units directory, then each non-empty
  // ';' entry of searchPath_, so "a;;b" adds a and b.
  std::error_code ec;
  std::string file = path.empty() ? name + ".kxs" : path;
  for (char& c : file)
    if (c == '\\') c = '/';
  if (!fs::path(file).has_extension()) file += ".kxs";
  if (fs::is_regular_file(file, ec)) return file;
  if (fs::path(file).is_absolute()) return "";
  std::vector<fs::path> dirs;
  dirs.push_back(fs::path(scan_.fileName).parent_path());
  if (fs::path units = unitsDirectory(); !units.empty()) dirs.push_back(units);
  std::stringstream list(searchPath_);
  for (std::string dir; std::getline(list, dir, ';');)
    if (!dir.empty()) dirs.push_back(dir);
  for (const fs::path& dir : dirs) {
    fs::path candidate = dir / file;
    if (fs::is_regular_file(candidate, ec)) return candidate.lexically_normal().string();
    // Unit names are not case-sensitive; files on Linux are.
    fs::path lower = dir / fs::path(file).parent_path();
    // Only the last path component is compared with sameName. A directory part such as "lib/" in
    // the file name must still match exactly.
    if (fs::is_directory(lower, ec))
      for (const auto& entry : fs::directory_iterator(lower, ec))
        if (sameName(entry.path().filename().string(), fs::path(file).filename().string()))
          return entry.path().lexically_normal().string();
  }
  return "";
}

// The pending uses list is taken and then cleared, because a moved-from vector is left in an
// unspecified state. A name already known as a module is skipped, so a module used twice is
// compiled once. A file that cannot be found is reported and the loop continues. One lazily
// created child compiles every remaining module, and the module identifier it declares is
// published afterwards.
void TKXCompiler::compileUsedModules() {
  std::vector<UsedModule> modules = std::move(decl_.uses);
  decl_.uses.clear();
  std::unique_ptr<TKXCompiler> child;
  for (const UsedModule& m : modules) {
    const TKXIdentifier* known = scopes_->Lookup(m.name);
    if (known && known->Kind == ikModule) continue;
    std::string file = findModuleFile(m.name, m.path);
    std::string text;
    if (file.empty() || !Lexer::readSourceFile(file, text)) {
      std::string shown = m.path.empty() ? m.name + ".kxs" : m.path;
      diag_->error(formatMessage(msg::CannotOpenFile, {shown}));
      continue;
    }
    if (!child) child = std::make_unique<TKXCompiler>(this);
    sourcesRead_->push_back(fs::absolute(file).lexically_normal().string());
    child->CompileText(text, fs::absolute(file).lexically_normal().string());
    if (TKXIdentifier* id = scopes_->Lookup(m.name); id && id->Kind == ikModule) scopes_->Publish(*id);
  }
  emit_.maxFixup = std::max(emit_.maxFixup, Here());  // the modules' own fixups lie in their code
  emit_.fixupHoldersStale = true;  // their compilers added fixups to the shared globals
}


// What linking StdLib left: the globals table, the symbol list, the machine
// image and the data image.
void TKXCompiler::fillStdLibCache(TStdLibCache& cache) {
  // All three serialized parts are packed into one buffer, and the cache's string views point into
  // cache.Bytes, so the views stay valid only while Bytes is held. For example, parts of 10, 0 and
  // 30 bytes give views over [0,10), [10,10) and [10,40).
  std::ostringstream globals, symbols, image;
  scopes_->Globals->SaveToStream(globals);
  scopes_->Symbols->SaveToStream(symbols);
  vm_->SaveToStream(image);
  const std::string parts[3] = {globals.str(), symbols.str(), image.str()};
  cache.Bytes = std::make_unique_for_overwrite<char[]>(parts[0].size() + parts[1].size() + parts[2].size());
  std::string_view* views[3] = {&cache.Globals, &cache.Symbols, &cache.Image};
  char* at = cache.Bytes.get();
  for (int i = 0; i < 3; ++i) {
    if (!parts[i].empty()) std::memcpy(at, parts[i].data(), parts[i].size());
    *views[i] = std::string_view(at, parts[i].size());
    at += parts[i].size();
  }
  // Only the first DataSize bytes of the data image are kept.
  cache.Data.assign(data_->begin(), data_->begin() + vm_->DataSize);
  cache.DataSize = vm_->DataSize;
  cache.Valid = true;
}

// Reads a cache back instead of compiling StdLib.  False when a part does
// not load; the compiler is then as it was before (nothing linked).
bool TKXCompiler::readStdLibCache(const TStdLibCache& cache) {
  // LoadFromStream empties the machine, so resource files already noted are saved first. Keep is
  // destroyed when the function returns, after the vm_->Clear in the catch block, so the resources
  // are re-added on both success and failure.
  const bool keepSymbols = vm_->KeepSymbols;
  // Loading the image empties the machine, resource directives read so far too.
  std::vector<std::string> resources;
  if (vm_->ResourceFiles) resources = *vm_->ResourceFiles;
  struct Keep {
    TKXVM& vm;
    const std::vector<std::string>& files;
    ~Keep() {
      for (const std::string& f : files) vm.AddResourceFile(f);
    }
  } keep{*vm_, resources};
  // The load order is symbols, machine image, globals. On failure the symbols and machine are
  // cleared and KeepSymbols is put back. The globals table stays as it was, per the comment on its
  // load.
  try {
    ViewStream symbols(cache.Symbols);
    scopes_->Symbols->LoadFromStream(symbols);
    ViewStream image(cache.Image);
    vm_->LoadFromStream(image, false);
    ViewStream globals(cache.Globals);
    scopes_->Globals->LoadFromStream(globals);  // leaves the table as it was when it fails
  } catch (const std::exception&) {
    scopes_->Symbols->Clear();
    vm_->Clear();
    vm_->KeepSymbols = keepSymbols;
    return false;
  }
  // StdLib is linked first, into a data image still all zero.
  if (!cache.Data.empty()) std::memcpy(data_->data(), cache.Data.data(), cache.Data.size());
  // The data copied above only becomes part of the program once DataSize covers it.
  vm_->DataSize = cache.DataSize;
  // The loaded code can hold fixup targets, so maxFixup must reach at least its end for later
  // insertions to shift them.
  emit_.maxFixup = std::max(emit_.maxFixup, vm_->CodeSize);
  emit_.fixupHoldersStale = true;  // the loaded globals carry pending fixups
  return true;
}

// Links StdLib and marks the globals it declared (everything but what the
// table held before: the predeclared names and the program's own).
void TKXCompiler::linkStdLib() {
  // Records the names present before linking. After a successful link every entry is marked, then
  // each earlier name is unmarked. Find gives a starting position, the loop walks the following
  // entries whose names match by sameName, and only an exact-case match is cleared. With "Foo"
  // recorded and adjacent entries "foo" and "Foo", only "Foo" loses the flag.
  std::vector<std::string> before;
  TKXIdentifiers& globals = *scopes_->Globals;
  for (int32_t i = 0; i < globals.Count(); ++i) before.push_back(globals.Item(i).Name);
  readOrCompileStdLib();
  // With errors, nothing is marked.
  if (errors_->ErrorCount() > 0) return;
  // StdLib declares nearly all of the table and the names before it are a
  // few: mark everything, then look those few up by name.
  for (int32_t i = 0; i < globals.Count(); ++i) globals.Item(i).FromStdLib = true;
  for (const std::string& name : before) {
    int32_t at;
    if (!globals.Find(name, at)) continue;
    for (; at < globals.Count() && sameName(globals.Item(at).Name, name); ++at)
      if (globals.Item(at).Name == name) globals.Item(at).FromStdLib = false;
  }
}

// StdLib comes from the first of three sources that works: the in-process cache, a disk cache in
// cacheDirectory_ whose key covers options, tab width, KeepSymbols, the program file, the program
// identifier's name and position and the StdLib file, or a fresh compilation. A failing in-process
// cache is a link error. A disk cache that does not load falls through to compiling.
void TKXCompiler::readOrCompileStdLib() {
  const uint16_t saved = options_;
  try {
    if (cache_->Valid) {
      // Read back what the first link left: no compilation.
      if (!readStdLibCache(*cache_)) throw EKXError(msg::StdLibLinkError);
      return;
    }
    // The on-disk cache of an earlier process, when it matches this link.
    stdlib_cache::Key key;
    std::string cacheFile;
    if (!cacheDirectory_.empty()) {
      key.options = options_;
      key.tabWidth = tabWidth_;
      key.keepSymbols = vm_->KeepSymbols;
      key.programFile = scan_.fileName;
      if (const TKXIdentifier* self = decl_.programIdentifier) {
        key.programName = self->Name;
        key.programLine = self->Line;
        key.programColumn = self->Column;
      }
      // When StdLib cannot be found, no cache file is named, and the compilation below reports the
      // missing file.
      key.stdlibFile = findModuleFile("StdLib", "");
      if (!key.stdlibFile.empty()) cacheFile = stdlib_cache::fileFor(cacheDirectory_, key);
      TStdLibCache stored;
      if (!cacheFile.empty() && stdlib_cache::load(cacheFile, key, stored) && readStdLibCache(stored)) {
        // A cache read from disk is kept in memory only when the StdLib caching option is set.
        if (opt(kOptCacheStdLib)) *cache_ = std::move(stored);
        return;
      }
    }
    // Clearing the list means it holds just the files read while compiling StdLib, and that list
    // is saved with the disk cache.
    sourcesRead_->clear();
    // Patch(0, Here()) later writes the operand of the instruction at offset 0, which is this JUMP
    // when the code is empty here. The jump then skips over StdLib's code.
    Emit(Op::JUMP, 0);
    decl_.uses.push_back({"StdLib", ""});
    compileUsedModules();
    // Directives inside StdLib may have changed the options, so they are restored whether or not
    // errors follow.
    options_ = saved;
    if (errors_->ErrorCount() > 0) return;
    Patch(0, Here());
    if (opt(kOptCacheStdLib)) fillStdLibCache(*cache_);
    // The disk cache reuses the in-process cache when it was filled. Otherwise it is built from a
    // temporary cache.
    if (!cacheFile.empty()) {
      if (cache_->Valid) {
        stdlib_cache::save(cacheFile, key, *cache_, *sourcesRead_);
      } else {
        TStdLibCache made;
        fillStdLibCache(made);
        stdlib_cache::save(cacheFile, key, made, *sourcesRead_);
      }
    }
  } catch (const EKXCompilerHardError&) {
    // Hard errors pass through unchanged. Any other failure restores the options, invalidates the
    // in-process cache and records a link error.
    throw;
  } catch (const std::exception&) {
    options_ = saved;
    cache_->Valid = false;
    fail(msg::StdLibLinkError);
  }
}

// The one place that says which handler compiles each semantic action.  The
// switch has no default and -Wswitch is an error here, so an action added to
// grammar.y without a handler stops the build.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
ActionHandler HandlerOf(grammar::Action action) {
  using enum grammar::Action;
  switch (action) {
    case None: return ActionHandler::None;

    case MainBlockStart: case ProgramEnd: case NoProgramHeader: case ProgramHeader: case UnitHeader: case UnitEnd:
    case InterfaceEnd: case ImplementationStart: case NoUses: case UsesEnd: case UseModule: case UseModuleIn:
    case TypeDeclHead: case TypeAlias: case ClassStart: case ClassEnd: case FunctionType: case ProcedureType:
    case RecordStart: case RecordEnd: case UnionStart: case UnionEnd: case EnumStart: case EnumEnd: case SetStart:
    case SetEnd: case FieldDecl: case EnumGap: case EnumMember: case EnumMemberValue: case ForwardClass:
    case EmptyClass: case ClassParent: case ClassModule: case MethodDecl: case ConstructorDecl: case DestructorDecl:
    case PropertyDecl: case NoBinding: case BindingName: case BindingQualified: case LabelDecl: case IdentFirst:
    case IdentNext: case ConstDecl: case TypedConstStart: case TypedConstEnd: case ConstValue: case ConstArrayStart:
    case ConstArrayEnd: case VarDecl: case ProcEnd: case ProcHeaderDone: case FunctionHeader: case ProcedureHeader:
    case NoParams: case Params: case ParamGroup: case OpenArrayParamGroup: case NoDefault: case DefaultStart:
    case DefaultValue: case ByValue: case ByVar: case ByConst: case BodyStart: case BodyEnd: case Forward:
    case External: case Stdcall: case NoExternalName: case ExternalNamed: case ExternalNamedIn: case ExternalIn:
      return ActionHandler::Declaration;

    case NamedType: case ArrayType: case RangeFirst: case RangeNext: case RangeBounds: case RangeCount:
      return ActionHandler::TypeSpec;

    case StatementSeparator: case DirectionTo: case DirectionDownto: case LabelHere: case Goto: case Break:
    case Continue: case Exit: case Halt: case HaltCode: case Reraise: case Raise: case Inc: case Dec: case Increment:
    case Decrement: case IncBy: case DecBy: case AddAssign: case SubtractAssign: case AssignTarget: case AssignName:
    case AssignIndexed: case AssignMemberIndexed: case AssignMember: case CallName: case CallMember: case TryStart:
    case TryEnd: case ExceptStart: case ExceptEnd: case FinallyStart: case FinallyEnd: case IfEnd: case IfElse:
    case IfElseEnd: case IfCondition: case CaseSelector: case CaseEnd: case CaseElse: case CaseBranchStart:
    case CaseBranchEnd: case CaseValue: case CaseRange: case RepeatStart: case RepeatCondition: case RepeatEnd:
    case WhileStart: case WhileCondition: case WhileEnd: case ForVariable: case ForInit: case ForLimit: case ForEnd:
      return ActionHandler::Statement;

    case ConditionalTrue: case ConditionalFalse: case ConditionalEnd: case CompareLeft: case Compare: case OpEqual:
    case OpNotEqual: case OpGreater: case OpLess: case OpGreaterEqual: case OpLessEqual: case Negate: case AddLeft:
    case AddRight: case OpAdd: case OpSubtract: case OpOr: case OpXor: case MulLeft: case MulRight: case OpMultiply:
    case OpDivide: case OpDiv: case OpMod: case OpShl: case OpShr: case OpAnd: case IntegerConstant:
    case RealConstant: case BooleanConstant: case StringConstant: case NilConstant: case Parenthesized: case Not:
    case ValueOf: case AddressOf: case AddrFunction: case Length: case SizeOf: case High: case Low:
    case HighOfDimension: case LowOfDimension: case Str: case StrFormatted: case Val: case StringFirst:
    case StringNext:
      return ActionHandler::Expression;

    case MemberIndexed: case NameDesignator: case CallMemberDesignator: case MemberDesignator: case DotAs:
    case DotIs: case As: case Is: case CallNameDesignator: case Member: case Indexed: case IndexList:
    case IndexFirst: case IndexNext: case MemberVariable: case NameVariable: case NameRef: case NoCallArgs:
    case EmptyCallArgs: case CallArgs: case CallOpen: case ArgumentStart: case ArgumentFirst: case ArgumentNext:
    case EmptyArrayValue: case ArrayValue:
      return ActionHandler::Designator;
  }
  // Reached only with a value outside the listed enumerators. None then sends the action to
  // unhandledAction, which reports an internal error.
  return ActionHandler::None;
}
#pragma GCC diagnostic pop

// A handler reached with an action HandlerOf gives to another one.
void TKXCompiler::unhandledAction(grammar::Action action) {
  (void)action;
  fail(msg::InternalError);
}

// The result takes the position of the first right-hand symbol. An empty rule leaves the result's
// position untouched. If a handler throws a compiler error without having added any entry, its
// text is passed to diag_->fail before the exception is rethrown.
void TKXCompiler::onReduce(grammar::Action action, int rule, SemValue* rhs, int count, SemValue& result) {
  (void)rule;
  const int before = errors_->Count();
  try {
    if (count > 0) result.line = rhs[0].line, result.column = rhs[0].column;
    switch (HandlerOf(action)) {
      case ActionHandler::Declaration: declaration(action, rhs, count, result); break;
      case ActionHandler::TypeSpec: typeSpec(action, rhs, count, result); break;
      case ActionHandler::Statement: statement(action, rhs, count, result); break;
      case ActionHandler::Expression: expression(action, rhs, count, result); break;
      case ActionHandler::Designator: designator(action, rhs, count, result); break;
      case ActionHandler::None: unhandledAction(action);
    }
  } catch (const EKXCompilerError& e) {
    if (errors_->Count() == before) diag_->fail(e.what());
    throw;
  }
}

}  // namespace kx
