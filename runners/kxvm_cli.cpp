// kxvm: compiles or loads a program and runs it, reporting where a run-time
// error happened; shows its banner, version, usage and limits, registers
// the file types on request, compiles to .kxx and builds standalone programs.
#include "runners/kxvm_cli.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <vector>

#include "compiler/syntax_check.h"
#include "runners/compile_hook.h"
#include "runners/gui_handover.h"
#include "runners/registration.h"
#include "runners/run_program.h"
#include "runners/standalone.h"
#include "vm/errors.h"
#include "vm/host_budget.h"
#include "vm/image.h"
#include "vm/machine.h"
#include "vm/module_call.h"
#include "vm/version.h"

namespace kx::kxvm {
namespace {

std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return r;
}

std::string extensionOf(std::string_view file) {
  std::string_view base = image::baseName(file);
  size_t dot = base.rfind('.');
  return dot == std::string_view::npos ? "" : lower(base.substr(dot));
}

bool isSource(std::string_view file) { return extensionOf(file) == ".kxs"; }

// An argument that starts with "-" is an option, except "-" alone (the
// source on standard input).
bool isOption(std::string_view arg) { return arg.size() >= 2 && arg[0] == '-'; }

bool isRegularFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// Whether the file starts with the image marker.
bool looksLikeImage(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string start(image::kMarker.size(), '\0');
  return in.read(start.data(), std::streamsize(start.size())) && start == image::kMarker;
}

std::string withoutExtension(const std::string& file) {
  std::string_view base = image::baseName(file);
  size_t dot = base.rfind('.');
  return dot == std::string_view::npos ? file : file.substr(0, file.size() - (base.size() - dot));
}

std::string versionText(int version) {
  char text[32];
  std::snprintf(text, sizeof text, "%d.%2.2d", version / 100, version % 100);
  return text;
}

void compileOrThrow(TKXVM& vm, const SourceRef& source) {
  std::string errorText;
  if (!compileSource(vm, source, errorText)) throw EKXVMError(errorText);
}

// What kxvm FILE runs: a source to compile or an image file to load.
struct Program {
  std::optional<SourceRef> source;
  std::string image;
};

// "-" is a source on standard input.  FILE.kxs is a source and FILE.kxx an
// image (in any case); another file is an image when it starts with the
// image marker and a source otherwise.  A name without extension is looked
// for as NAME.kxx, NAME.kxs and then NAME itself.
Program findProgram(const std::string& file) {
  if (file == "-") {
    std::ostringstream text;
    text << std::cin.rdbuf();
    if (std::cin.bad()) throw EKXVMError("Cannot open \"-\"");
    return {SourceRef{"<stdin>", std::move(text).str()}, ""};
  }
  std::string extension = extensionOf(file);
  if (extension == ".kxs") return {SourceRef{file, std::nullopt}, ""};
  if (extension == ".kxx") return {std::nullopt, file};
  std::vector<std::string> tried;
  if (extension.empty()) {
    for (const char* added : {".kxx", ".kxs"}) {
      std::string name = file + added;
      if (isRegularFile(name)) return findProgram(name);
      tried.push_back("\"" + name + "\"");
    }
  }
  if (isRegularFile(file)) {
    if (looksLikeImage(file)) return {std::nullopt, file};
    // Read here: the compiler would add .kxs to a name without extension.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) throw EKXVMError("Cannot open \"" + file + "\"");
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(file, ec).lexically_normal();
    return {SourceRef{ec ? file : full.string(), std::move(text).str()}, ""};
  }
  std::string message = "Cannot open \"" + file + "\"";
  if (!tried.empty()) message += " (tried " + tried[0] + " and " + tried[1] + ")";
  throw EKXVMError(message);
}

// The source beside an image: the same name with the extension .kxs.
std::optional<SourceRef> sourceBeside(const std::string& imageFile) {
  std::string name = withoutExtension(imageFile) + ".kxs";
  if (!isRegularFile(name)) return std::nullopt;
  return SourceRef{name, std::nullopt};
}

// The line after a run-time error: where it happened and, for a library
// failure, its own message.  Empty when the source cannot tell.
std::string errorPosition(const TKXVM& vm, const std::optional<SourceRef>& source, const EKXVMError& e) {
  if (!source) return "";
  std::optional<CompileDiagnostic> at = sourcePositionOf(vm, *source, e.Address);
  if (!at) return "";
  std::string message = e.Cause.empty() ? vm.error().message : e.Cause;
  return std::string(image::baseName(at->fileName)) + "(" + std::to_string(at->line) + "," +
         std::to_string(at->column) + "): " + message;
}

Runner g_runner = Runner::Console;

// Links a program compiled from source, or hands it to the graphical
// runner when it needs windows (runners/gui_handover.h).  The question is
// asked only when linking fails, so console programs pay nothing for it.
void linkOrHandOver(TKXVM& vm, char** argv, const std::string& statusFile, const SourceRef& source) {
  try {
    vm.Link();
  } catch (const EKXVMError&) {
    if (g_runner != Runner::Console || !runner::needsGraphicalRunner(vm)) throw;
    std::ostringstream image;
    vm.SaveToStream(image);
    std::optional<std::string> stdinSource;
    if (source.text && source.fileName == "<stdin>") stdinSource = source.text;
    runner::handOverToGraphicalRunner(argv, statusFile, std::move(image).str(), stdinSource);
  }
}

// Loads a compiled program; one that needs windows is handed over whole
// (the graphical runner loads the same file).
void loadOrHandOver(TKXVM& vm, char** argv, const std::string& statusFile, const std::string& image) {
  try {
    vm.LoadFromPath(image);
  } catch (const EKXVMError&) {
    if (g_runner == Runner::Console && runner::needsGraphicalRunner(vm))
      runner::handOverToGraphicalRunner(argv, statusFile, std::nullopt, std::nullopt);
    throw;
  }
}

// In kxvm-gui: the program kxvm compiled and handed over.  Its source is
// found again (or was handed over too, when it came from standard input)
// for the positions of run-time errors.
std::optional<SourceRef> loadHandedProgram(TKXVM& vm, runner::HandedProgram& handed, const std::string& file) {
  std::istringstream in(std::move(handed.image));
  vm.LoadFromStream(in, false);
  if (handed.source) return SourceRef{"<stdin>", std::move(handed.source)};
  try {
    return findProgram(file).source;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// kxvm [-sandbox] FILE [ARGS...], FILE being argv[at]: compile or load,
// then run.
int runProgram(int at, int argc, char** argv) {
  std::string statusFile = runner::takeStatusFilePath();
  std::string file = argv[at];
  runner::storeScriptParams(file, argc - at - 1, argv + at + 1);
  runner::Outcome outcome;
  {
    TKXVM vm;
    std::optional<SourceRef> source;  // what the program's code came from
    bool ready = false;
    try {
      std::optional<runner::HandedProgram> handed;
      if (g_runner == Runner::Graphical) handed = runner::takeHandedProgram();
      if (handed) {
        source = loadHandedProgram(vm, *handed, file);
      } else if (Program program = findProgram(file); program.source) {
        compileOrThrow(vm, *program.source);
        linkOrHandOver(vm, argv, statusFile, *program.source);
        source = std::move(program.source);
      } else {
        loadOrHandOver(vm, argv, statusFile, program.image);
        source = sourceBeside(program.image);
      }
      ready = true;
    } catch (const std::exception& e) {
      outcome = runner::loadFailure(e, "");
    }
    if (ready)
      outcome = runner::run(vm, "", [&](const EKXVMError& e) { return errorPosition(vm, source, e); });
  }
  runner::writeStatusFile(statusFile, outcome.result);
  return outcome.status;
}

// kxvm -compile FILE.kxs: writes FILE.kxx.
int compileOnly(const std::string& file) {
  try {
    TKXVM vm;
    compileOrThrow(vm, {file, std::nullopt});
    vm.SaveToFile(file);
    return 0;
  } catch (const std::exception& e) {
    return runner::loadFailure(e, "").status;
  }
}

// kxvm -build FILE [-o OUT]: writes a standalone program.
int build(const std::string& file, std::string target) {
  try {
    std::string image;
    TKXVM vm;
    std::string name = file;
    if (isSource(file)) {
      compileOrThrow(vm, {file, std::nullopt});
      std::ostringstream out;
      vm.SaveToStream(out);
      image = std::move(out).str();
    } else {
      if (!image::hasExtension(name)) name += ".kxx";
      std::error_code ec;
      std::ifstream in;
      if (std::filesystem::is_regular_file(name, ec)) in.open(name, std::ios::binary);
      std::ostringstream all;
      if (in) all << in.rdbuf();
      if (!in.is_open() || in.bad()) throw EKXVMError("Cannot open \"" + file + "\"");
      image = std::move(all).str();
      std::istringstream check(image);
      image::loadUnlinked(vm, check);  // refuses what the program could not load
    }
    if (target.empty()) target = withoutExtension(name);
    bool graphical = g_runner == Runner::Graphical || runner::needsGraphicalRunner(vm);
    writeStandalone(graphical ? runner::besideSelf("kxapp-gui") : defaultStubPath(), image, target);
    return 0;
  } catch (const std::exception& e) {
    return runner::loadFailure(e, "").status;
  }
}

int usageError(const std::string& message) {
  runner::report("kxvm", message + " (see kxvm -help)");
  return runner::kStatusLoadError;
}

// The largest budget -hostmemory takes, in megabytes: 1 TiB.
constexpr uint64_t kMaxHostMegabytes = uint64_t(1) << 20;

// Options that change how a program runs (-sandbox, -hostmemory N), each
// at most once and in any order, then the file and its arguments; or
// -hostmemory N -limits, which shows the limits with that budget.
int runWithOptions(int argc, char** argv) {
  bool sandbox = false, budget = false;
  int at = 1;
  for (; at < argc && isOption(argv[at]); ++at) {
    std::string option = lower(argv[at]);
    if (option == "-sandbox" && !sandbox) {
      sandbox = true;
    } else if (option == "-hostmemory" && !budget) {
      uint64_t megabytes = 0;
      const char* text = at + 1 < argc ? argv[at + 1] : "";
      const char* end = text + std::strlen(text);
      auto [rest, ec] = std::from_chars(text, end, megabytes);
      if (ec != std::errc() || rest != end || megabytes == 0 || megabytes > kMaxHostMegabytes)
        return usageError("-hostmemory takes a number of megabytes from 1 to " + std::to_string(kMaxHostMegabytes));
      host_budget::setLimit(megabytes << 20);
      budget = true;
      ++at;
    } else if (option == "-limits" && budget && !sandbox && at + 1 == argc) {
      std::fputs((bannerText() + "\n" + limitsText()).c_str(), stdout);
      return 0;
    } else {
      break;
    }
  }
  if (at >= argc || isOption(argv[at])) return usageError("-sandbox and -hostmemory take a file to run and its arguments");
  if (sandbox) setModuleFunctionsAllowed(false);
  return runProgram(at, argc, argv);
}

}  // namespace

std::string bannerText() { return "Kestrix Virtual Machine " + versionText(kVmVersion) + "\n"; }

int machineKilobytes() {
  size_t bytes = size_t(TKXVM::MemoryCapacity) + sizeof(Addr) * TKXVM::StringCapacity +
                 sizeof(TKXVMExternalSymbol) * TKXVM::ExternalCapacity +
                 sizeof(TKXVMPublicSymbol) * TKXVM::SymbolCapacity;
  return int(bytes / 1024);
}

std::string limitsText() {
  char text[512];
  std::snprintf(text, sizeof text,
                "KXVM version:  %d.%2.2d\nInternal compiler version:  %d.%2.2d\nMemory:  %dkB\n"
                "Maximum code and data size:  %dkB\nStack size:  %dkB\nMaximum strings count:  2 x %d\n"
                "Maximum global identifiers count:  %d\nMaximum external identifiers count:  %d\n"
                "Host memory of library containers:  %llukB\n",
                kVmVersion / 100, kVmVersion % 100, kVmVersion / 100, kVmVersion % 100, machineKilobytes(),
                TKXVM::MemoryCapacity / 1024, 1, TKXVM::StringCapacity, TKXVM::SymbolCapacity,
                TKXVM::ExternalCapacity, static_cast<unsigned long long>(host_budget::limit() / 1024));
  return text;
}

// -syntax FILE: the parser alone, for editors and quick checks.
int syntaxOnly(const char* file) {
  TKXErrors errors;
  bool ok = syntaxCheck(file, errors);
  for (const TKXErrorRec& e : errors.items()) std::printf("%s\n", formatDiagnosticLine(e).c_str());
  return ok ? 0 : 2;
}

std::string usageText() {
  return "Usage: kxvm FILE [ARGS...]  run a program: FILE.kxs, FILE.kxx or FILE\n"
         "       kxvm - [ARGS...]     run a source read from standard input\n"
         "       kxvm -help           show every option\n";
}

std::string helpText() {
  return bannerText() +
         "\n"
         "Usage:\n"
         "  kxvm                       show the banner and a short usage\n"
         "  kxvm FILE.kxs [ARGS...]    compile a source and run it\n"
         "  kxvm FILE.kxx [ARGS...]    load a compiled program and run it\n"
         "  kxvm FILE [ARGS...]        run FILE.kxx, else FILE.kxs, else FILE itself:\n"
         "                             a compiled program when it starts like one,\n"
         "                             else a source\n"
         "  kxvm - [ARGS...]           compile a source read from standard input and\n"
         "                             run it\n"
         "  kxvm -sandbox FILE [ARGS...]\n"
         "                             run FILE (or -) as above, refusing every\n"
         "                             external in a native module with\n"
         "                             \"Cannot load module\" (see below)\n"
         "  kxvm -hostmemory MB FILE [ARGS...]\n"
         "                             run FILE (or -) as above with MB megabytes of\n"
         "                             host memory for the library's containers\n"
         "                             (string lists, memory streams, settings, files\n"
         "                             being read; default 4096); past it, \"Out of\n"
         "                             memory\".  Combines with -sandbox, and with\n"
         "                             -limits, which then shows the budget given\n"
         "  kxvm -register             register the file types for the current user\n"
         "  kxvm -limits               show the banner and the machine's limits\n"
         "  kxvm -compile FILE.kxs     compile a source into FILE.kxx\n"
         "  kxvm -syntax FILE.kxs      check the syntax only: one line per diagnostic\n"
         "                             on standard output, exit status 2 on errors\n"
         "  kxvm -build FILE [-o OUT]  build a standalone program from FILE.kxs or\n"
         "                             FILE.kxx (default OUT: FILE without extension)\n"
         "  kxvm -version, -v          show the version\n"
         "  kxvm -help, -h             show this text\n"
         "\n"
         "Options come first and are compared without regard to case (--help and\n"
         "--version work too).  Everything after FILE belongs to the script:\n"
         "ParamStr(0) is FILE, ParamStr(1) the first of ARGS.\n"
         "\n"
         "Every address a program uses is checked, so no program can crash kxvm,\n"
         "with one exception: an external declared in a native module runs native\n"
         "code that trusts what it is given.  -sandbox closes that exception: the\n"
         "program reaches only the runtime and class libraries.  It still reads and\n"
         "writes files and starts programs (RunProgram, ShellExecute) with your\n"
         "rights, so it does not make a program you do not trust safe to run.\n"
         "\n"
         "A run-time error is reported as \"Runtime error: \"MESSAGE\" at OFFSET\",\n"
         "followed, when the source is at hand (for FILE.kxx: FILE.kxs beside it,\n"
         "unchanged), by \"NAME(LINE,COLUMN): MESSAGE\" with the library's own message.\n"
         "\n"
         "Exit status: 0 when the program ran to its end (n after halt(n), low 8 bits),\n"
         "1 after a run-time error, 2 when the file cannot be opened, compiled, loaded\n"
         "or linked, or the command line is wrong.  When KXVM_STATUS_FILE is set, the\n"
         "machine's result (0, or minus the code offset of the failing instruction) is\n"
         "written there as text.  KX_UNITS_DIR names the directory of StdLib.kxs and the\n"
         "shared units.\n";
}

int main(int argc, char** argv, Runner runner) {
  g_runner = runner;
  if (argc < 2) {
    std::fputs((bannerText() + "\n" + usageText()).c_str(), stdout);
    return 0;
  }
  if (!isOption(argv[1])) return runProgram(1, argc, argv);  // a file, or "-"
  std::string option = lower(argv[1]);
  if (option == "-sandbox" || option == "-hostmemory") return runWithOptions(argc, argv);
  if (option == "-register") {
    registration::registerFileTypes(registration::dataHome(), registration::ownPath());
    return 0;
  }
  if (option == "-version" || option == "--version" || option == "-v") {
    std::fputs(bannerText().c_str(), stdout);
    return 0;
  }
  if (option == "-limits") {
    std::fputs((bannerText() + "\n" + limitsText()).c_str(), stdout);
    return 0;
  }
  if (option == "-help" || option == "--help" || option == "-h") {
    std::fputs(helpText().c_str(), stdout);
    return 0;
  }
  if (option == "-compile") {
    if (argc != 3) return usageError("-compile takes one source file");
    return compileOnly(argv[2]);
  }
  if (option == "-syntax") {
    if (argc != 3) return usageError("-syntax takes one source file");
    return syntaxOnly(argv[2]);
  }
  if (option == "-build") {
    if (argc == 3) return build(argv[2], "");
    if (argc == 5 && std::string_view(argv[3]) == "-o") return build(argv[2], argv[4]);
    return usageError("-build takes a file and optionally -o and an output name");
  }
  runner::report("kxvm", "Unknown option \"" + std::string(argv[1]) + "\"");
  std::fputs(usageText().c_str(), stderr);
  return runner::kStatusLoadError;
}

}  // namespace kx::kxvm
