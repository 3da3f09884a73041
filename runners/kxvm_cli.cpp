// kxvm: registers the file types, shows its banner, or compiles or loads a
// program and runs it; also compiles to .kxx and builds standalone programs.
#include "runners/kxvm_cli.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include "compiler/syntax_check.h"
#include "runners/compile_hook.h"
#include "runners/registration.h"
#include "runners/run_program.h"
#include "runners/standalone.h"
#include "vm/errors.h"
#include "vm/image.h"
#include "vm/machine.h"
#include "vm/version.h"

namespace kx::kxvm {
namespace {

std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return r;
}

bool isSource(std::string_view file) {
  std::string_view base = image::baseName(file);
  size_t dot = base.rfind('.');
  return dot != std::string_view::npos && lower(base.substr(dot)) == ".kxs";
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

void compileOrThrow(TKXVM& vm, const std::string& file) {
  std::string errorText;
  if (!compileFile(vm, file, errorText)) throw EKXVMError(errorText);
}

// kxvm FILE [ARGS...]: compile or load, then run.
int runProgram(int argc, char** argv) {
  std::string statusFile = runner::takeStatusFilePath();
  runner::storeScriptParams(argc, argv);
  std::string file = argv[1];
  runner::Outcome outcome;
  {
    TKXVM vm;
    bool ready = false;
    try {
      if (isSource(file)) {
        compileOrThrow(vm, file);
        vm.Link();
      } else {
        vm.LoadFromFile(file);
      }
      ready = true;
    } catch (const std::exception& e) {
      outcome = runner::loadFailure(e, "");
    }
    if (ready) outcome = runner::run(vm, "");
  }
  runner::writeStatusFile(statusFile, outcome.result);
  return outcome.status;
}

// kxvm -compile FILE.kxs: writes FILE.kxx.
int compileOnly(const std::string& file) {
  try {
    TKXVM vm;
    compileOrThrow(vm, file);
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
      compileOrThrow(vm, file);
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
    writeStandalone(defaultStubPath(), image, target);
    return 0;
  } catch (const std::exception& e) {
    return runner::loadFailure(e, "").status;
  }
}

int usageError(const std::string& message) {
  runner::report("kxvm", message + " (see kxvm -help)");
  return runner::kStatusLoadError;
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
                "Maximum global identifiers count:  %d\nMaximum external identifiers count:  %d\n",
                kVmVersion / 100, kVmVersion % 100, kVmVersion / 100, kVmVersion % 100, machineKilobytes(),
                TKXVM::MemoryCapacity / 1024, 1, TKXVM::StringCapacity, TKXVM::SymbolCapacity,
                TKXVM::ExternalCapacity);
  return text;
}

// -syntax FILE: the parser alone, for editors and quick checks.
int syntaxOnly(const char* file) {
  TKXErrors errors;
  bool ok = syntaxCheck(file, errors);
  for (const TKXErrorRec& e : errors.items()) std::printf("%s\n", formatDiagnosticLine(e).c_str());
  return ok ? 0 : 2;
}

std::string helpText() {
  return bannerText() +
         "\n"
         "Usage:\n"
         "  kxvm                       register the file types, then show the banner\n"
         "  kxvm FILE[.kxx] [ARGS...]  load a compiled program and run it\n"
         "  kxvm FILE.kxs [ARGS...]    compile a source and run it\n"
         "  kxvm -register             register the file types for the current user\n"
         "  kxvm -limits               show the banner and the machine's limits\n"
         "  kxvm -compile FILE.kxs     compile a source into FILE.kxx\n"
         "  kxvm -syntax FILE.kxs      check the syntax only: one line per diagnostic\n"
         "                             on standard output, exit status 2 on errors\n"
         "  kxvm -build FILE [-o OUT]  build a standalone program from FILE.kxs or\n"
         "                             FILE.kxx (default OUT: FILE without extension)\n"
         "  kxvm -help                 show this text\n"
         "\n"
         "ARGS are the script's own: ParamStr(0) is FILE, ParamStr(1) the first of ARGS.\n"
         "\n"
         "Exit status: 0 when the program ran to its end (n after halt(n), low 8 bits),\n"
         "1 after a run-time error, 2 when the file cannot be opened, compiled, loaded\n"
         "or linked.  When KXVM_STATUS_FILE is set, the machine's result (0, or minus\n"
         "the code offset of the failing instruction) is written there as text.\n";
}

int main(int argc, char** argv) {
  if (argc < 2) {
    registration::registerFileTypes(registration::dataHome(), registration::ownPath());
    std::fputs(bannerText().c_str(), stdout);
    return 0;
  }
  std::string option = lower(argv[1]);
  if (option == "-register") {
    registration::registerFileTypes(registration::dataHome(), registration::ownPath());
    return 0;
  }
  if (option == "-limits") {
    std::fputs((bannerText() + "\n" + limitsText()).c_str(), stdout);
    return 0;
  }
  if (option == "-help" || option == "--help") {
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
  return runProgram(argc, argv);
}

}  // namespace kx::kxvm
