// The export table of the string and conversion functions.
//
// The functions themselves are plain C++ (runtime/strfuncs.h); most of them
// already have the parameter types the adapter reads, so they are exported
// as they stand.  The few with var parameters or an open array get a thin
// wrapper here that reads the caller's variable and writes it back.
#include <vector>

#include "runtime/exports.h"
#include "runtime/format_args.h"
#include "runtime/strfuncs.h"

namespace kx::runtime {

std::string formatVariants(std::string_view format, OpenArray<Variant> args) {
  std::vector<rt::FormatArg> list;
  list.reserve(size_t(args.size()));
  for (int32_t i = 0; i < args.size(); ++i) {
    Variant v = args[i];
    std::string_view text;
    if (v.VType == vtString && v.asInt() != 0) {
      Addr at = Addr(v.asInt());
      size_t len = mem::strlenChecked(at);
      text = {reinterpret_cast<const char*>(mem::bytes(at, len + 1)), len};
    }
    list.push_back(rt::FormatArg::FromVariant(v.VType, v.asInt(), v.asReal(), text));
  }
  return rt::Format(format, list);
}

namespace strexports {

// Wrappers under the script names: var parameters and the open array.
std::string Format(std::string_view format, OpenArray<Variant> args) { return formatVariants(format, args); }

bool TryStrToInt(std::string_view text, Var<int32_t> value) {
  int32_t v = value.get();
  bool ok = rt::TryStrToInt(text, v);
  value.set(v);
  return ok;
}

bool TryStrToFloat(std::string_view text, Var<double> value) {
  double v = value.get();
  bool ok = rt::TryStrToFloat(text, v);
  if (ok) value.set(v);  // a failed parse leaves the variable alone
  return ok;
}

void SetLength(Var<String> text, int32_t length) {
  std::string s(text.get());
  rt::SetLength(s, length);
  text.set(s);
}

void Insert(std::string_view source, Var<String> text, int32_t index) {
  std::string s(text.get());
  rt::Insert(source, s, index);  // source may be the same string as text: s is a copy
  text.set(s);
}

void Delete(Var<String> text, int32_t index, int32_t count) {
  std::string s(text.get());
  rt::Delete(s, index, count);
  text.set(s);
}

}  // namespace strexports

#define KX_EXPORT_RT(fn) KX_EXPORT_AS(#fn, rt::fn)
#define KX_EXPORT_WRAPPED(fn) KX_EXPORT_AS(#fn, strexports::fn)

void registerStringExports() {
  // Character codes and numbers to text.
  KX_EXPORT_RT(Ord);
  KX_EXPORT_RT(Chr);
  KX_EXPORT_RT(IntToStr);
  KX_EXPORT_RT(BoolToStr);
  KX_EXPORT_RT(IntToHex);
  KX_EXPORT_RT(UnsignedToFloat);
  KX_EXPORT_RT(UnsignedToStr);
  KX_EXPORT_RT(FloatToStr);
  KX_EXPORT_RT(FloatToStrF);
  KX_EXPORT_RT(FormatFloat);
  KX_EXPORT_RT(IntToStrFmt);
  KX_EXPORT_RT(FloatToStrFmt);
  KX_EXPORT_RT(StrFmt);
  KX_EXPORT_WRAPPED(Format);
  // Text to numbers.
  KX_EXPORT_RT(StrToInt);
  KX_EXPORT_RT(StrToIntDef);
  KX_EXPORT_WRAPPED(TryStrToInt);
  KX_EXPORT_RT(StrToFloat);
  KX_EXPORT_RT(StrToFloatDef);
  KX_EXPORT_WRAPPED(TryStrToFloat);
  KX_EXPORT_RT(StrToBool);
  KX_EXPORT_RT(StrToBoolDef);
  // Rounding, parity and random numbers.
  KX_EXPORT_RT(Round);
  KX_EXPORT_RT(Trunc);
  KX_EXPORT_RT(Odd);
  KX_EXPORT_RT(Random);
  KX_EXPORT_RT(Randomize);
  // Substrings and editing.
  KX_EXPORT_WRAPPED(SetLength);
  KX_EXPORT_RT(Pos);
  KX_EXPORT_RT(PosEx);
  KX_EXPORT_RT(Copy);
  KX_EXPORT_WRAPPED(Insert);
  KX_EXPORT_WRAPPED(Delete);
  KX_EXPORT_RT(Concat);
  KX_EXPORT_RT(Trim);
  KX_EXPORT_RT(TrimLeft);
  KX_EXPORT_RT(TrimRight);
  KX_EXPORT_RT(StuffString);
  KX_EXPORT_RT(StringReplace);
  KX_EXPORT_RT(LeftStr);
  KX_EXPORT_RT(RightStr);
  KX_EXPORT_RT(PadLeft);
  KX_EXPORT_RT(PadRight);
  KX_EXPORT_RT(StringOfChar);
  KX_EXPORT_RT(ReverseString);
  KX_EXPORT_RT(LastDelimiter);
  KX_EXPORT_RT(IsDelimiter);
  // Case and comparison.
  KX_EXPORT_RT(UpperCase);
  KX_EXPORT_RT(LowerCase);
  KX_EXPORT_RT(UpCase);
  KX_EXPORT_RT(LoCase);
  KX_EXPORT_RT(IsAlpha);
  KX_EXPORT_RT(IsAlnum);
  KX_EXPORT_RT(IsUpper);
  KX_EXPORT_RT(IsLower);
  KX_EXPORT_RT(CompareStr);
  KX_EXPORT_RT(CompareText);
  KX_EXPORT_RT(SameStr);
  KX_EXPORT_RT(SameText);
  KX_EXPORT_RT(StartsStr);
  KX_EXPORT_RT(StartsText);
  KX_EXPORT_RT(EndsStr);
  KX_EXPORT_RT(EndsText);
  KX_EXPORT_RT(ContainsStr);
  KX_EXPORT_RT(ContainsText);
  // Lines.
  KX_EXPORT_RT(AdjustLineBreaks);
  KX_EXPORT_RT(WrapText);
  KX_EXPORT_RT(WrapTextEx);
  KX_EXPORT_RT(InsertIndent);
}

}  // namespace kx::runtime
