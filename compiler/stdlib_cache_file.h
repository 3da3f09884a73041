// The standard-library cache kept on disk between runs of the runner.
//
// Compiling StdLib is most of what `kxvm hello.kxs` does at start-up.  The
// runner therefore keeps what linking StdLib leaves behind (the TStdLibCache
// of the compiler) in a file under $XDG_CACHE_HOME/kestrix and reads it back
// on the next run instead of compiling.  A cache file is only a shortcut: it
// is used when everything the link depends on is unchanged, and ignored
// (then rewritten) when anything is missing, stale or damaged.
//
// The file is named after what selects it (the program's header, options,
// tab width, the StdLib file and the running build), and its content is
// checked against what validates it:
//   - magic, format and machine version, the running build's identity;
//   - a checksum over the whole payload (a torn or altered file fails it);
//   - every source file the link read (StdLib.kxs, its includes, modules it
//     uses): path, size and a hash of the content, all read again.
// The parts are then read by the same loaders that read images and tables
// from any other stream, and a failure there also falls back to compiling.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kx {

struct TStdLibCache;

namespace stdlib_cache {

// What the state after linking StdLib depends on besides the sources.
struct Key {
  uint16_t options = 0;      // the options word when StdLib is linked
  int tabWidth = 1;          // columns of the declarations
  bool keepSymbols = false;  // the machine's KeepSymbols flag
  // The program's own header is declared before StdLib is linked and so is
  // part of the saved globals table: name, file, line and column.
  std::string programName, programFile;
  int32_t programLine = 0, programColumn = 0;
  // The StdLib file the search found (one beside the program comes first).
  std::string stdlibFile;
};

// $XDG_CACHE_HOME/kestrix, else $HOME/.cache/kestrix; empty when neither
// variable is set.
std::string defaultDirectory();

// The cache file in `directory` for this key and the running build.
std::string fileFor(const std::string& directory, const Key& key);

// Reads and checks `file`; fills `cache` and returns true only when every
// check passes.  `cache` is left as it was otherwise.
bool load(const std::string& file, const Key& key, TStdLibCache& cache);

// Writes `cache` with the list of source files it was made from, creating
// the directory; atomic (readers see the old file or the new one).  Returns
// false when it could not be written; the caller carries on without it.
bool save(const std::string& file, const Key& key, const TStdLibCache& cache,
          const std::vector<std::string>& sources);

// A 64-bit multiplicative hash (not for security): the checksums and source
// hashes of the cache file.
uint64_t hashBytes(const void* data, size_t size, uint64_t seed = 0xcbf29ce484222325ull);

}  // namespace stdlib_cache
}  // namespace kx
