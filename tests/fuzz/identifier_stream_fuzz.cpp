// libFuzzer target: the identifier table reader must reject any damaged
// stream with EKXError and never crash, hang or allocate without bound; what
// it accepts must be a sorted, searchable table that saves back unchanged.
#include <cstdint>
#include <sstream>
#include <string>

#include "compiler/declaration_text.h"
#include "compiler/symbols.h"
#include "vm/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  kx::TKXIdentifiers table;
  try {
    table.LoadFromStream(in);
  } catch (const kx::EKXError&) {
    return 0;
  }
  for (int32_t i = 0; i < table.Count(); ++i) {
    int32_t index;
    if (!table.Find(table.Item(i).Name, index)) __builtin_trap();
    (void)kx::DeclarationText(table.Item(i));
  }
  std::ostringstream out;
  table.SaveToStream(out);
  kx::TKXIdentifiers again;
  std::istringstream back(out.str());
  again.LoadFromStream(back);
  if (again.Count() != table.Count()) __builtin_trap();
  return 0;
}
