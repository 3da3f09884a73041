// Format: "%" [index ":"] ["-"] [width] ["." precision] type, over a list
// of Variant-like arguments, and its one-argument shorthands.
#include <algorithm>
#include <charconv>
#include <string>

#include "runtime/str_common.h"
#include "runtime/strfuncs.h"
#include "vm/errors.h"

namespace kx::rt {

// Codes 5 and 6 keep only the low 8 and 16 bits; an unlisted code becomes an empty string.
FormatArg FormatArg::FromVariant(int32_t vtype, int32_t low, double real, std::string_view text) {
  switch (vtype) {
    case 0:
    case 12: return Int(low);
    case 5: return Int(low & 0xFF);
    case 6: return Int(low & 0xFFFF);
    case 1: return Chr(uint8_t(low));
    case 2: return Bool(low);
    case 3:
    case 14: return Real(real);
    case 4: return Str(text);
    case 8:
    case 9: return Ptr(uint32_t(low));
    default: return Str({});
  }
}

namespace {

// Digit runs stop growing once they pass this cap, so int64 cannot overflow on long numbers.
constexpr int64_t kNumberCap = int64_t(1) << 31;  // widths beyond any string

// A minimum of -1 (no precision), or one below the digit count, leaves the digits as they are:
// ("42", 5) gives "00042".
std::string digitsWithMinimum(std::string digits, int64_t minimum) {
  if (minimum > int64_t(digits.size())) {
    detail::checkLength(minimum);
    digits.insert(0, size_t(minimum - int64_t(digits.size())), '0');
  }
  return digits;
}

// to_chars writes lowercase hex digits, which are raised here to uppercase; 16 bytes hold any
// 32-bit value in base 10 or 16.
std::string unsignedText(uint32_t v, int base) {
  char buf[16];
  auto res = std::to_chars(buf, buf + sizeof buf, v, base);
  std::string s(buf, res.ptr);
  for (char& c : s)
    if (c >= 'a') c = char(c - 32);
  return s;
}

// Parses the format in one pass. pos_ is the read position and argIndex_ the next argument; an
// index specifier moves argIndex_, so later conversions continue from there.
class Formatter {
 public:
  Formatter(std::string_view fmt, std::span<const FormatArg> args) : fmt_(fmt), args_(args) {}

  // Literal text is copied, "%%" yields "%", and a '%' at the end throws.
  std::string run() {
    std::string out;
    size_t n = fmt_.size();
    while (pos_ < n) {
      size_t next = fmt_.find('%', pos_);
      if (next == std::string_view::npos) {
        out.append(fmt_.substr(pos_));
        break;
      }
      out.append(fmt_.substr(pos_, next - pos_));
      pos_ = next + 1;
      if (pos_ >= n) invalid();
      if (fmt_[pos_] == '%') {
        out += '%';
        ++pos_;
        continue;
      }
      conversion(out);
    }
    return out;
  }

 private:
  [[noreturn]] void invalid() const {
    throw EConvertError("Format '" + std::string(fmt_) + "' invalid or incompatible with argument");
  }
  [[noreturn]] void noArgument() const {
    throw EConvertError("No argument for format '" + std::string(fmt_) + "'");
  }

  const FormatArg& nextArg() {
    if (argIndex_ >= args_.size()) noArgument();
    return args_[argIndex_++];
  }

  // A number or "*" (an Integer argument); false when neither is there.
  bool number(int64_t& value) {
    if (pos_ >= fmt_.size()) return false;
    // '*' takes the next argument as the number, and that argument must be an Integer.
    if (fmt_[pos_] == '*') {
      ++pos_;
      const FormatArg& a = nextArg();
      if (a.kind != FormatArg::Kind::Integer) invalid();
      value = a.i;
      return true;
    }
    if (fmt_[pos_] < '0' || fmt_[pos_] > '9') return false;
    value = 0;
    while (pos_ < fmt_.size() && fmt_[pos_] >= '0' && fmt_[pos_] <= '9') {
      if (value < kNumberCap) value = value * 10 + (fmt_[pos_] - '0');
      ++pos_;
    }
    return true;
  }

  // The order is index with ':', then '-', width, '.' precision and type. A leading number not
  // followed by ':' is the width, so "%5d" has width 5, while "%1:-5d" reads argument 1,
  // left-aligned in 5.
  void conversion(std::string& out) {
    int64_t first = 0, width = 0, precision = -1;
    bool left = false;
    bool hasFirst = number(first);
    if (hasFirst && pos_ < fmt_.size() && fmt_[pos_] == ':') {
      // Only a '*' can yield a negative index.
      if (first < 0) invalid();
      argIndex_ = size_t(first);
      ++pos_;
      hasFirst = false;
    }
    if (hasFirst) {
      width = first;
    } else {
      if (pos_ < fmt_.size() && fmt_[pos_] == '-') {
        left = true;
        ++pos_;
      }
      int64_t w;
      if (number(w)) width = w;
    }
    if (width < 0) {  // "*" gave a negative width
      left = true;
      width = -width;
    }
    if (pos_ < fmt_.size() && fmt_[pos_] == '.') {
      ++pos_;
      int64_t p;
      precision = number(p) ? p : 0;
      // A negative precision from '*' means none, while "%.d" gives precision 0.
      if (precision < 0) precision = -1;
    }
    if (pos_ >= fmt_.size()) invalid();
    char type = fmt_[pos_++];
    // Type letters are case-insensitive.
    if (type >= 'A' && type <= 'Z') type = char(type + 32);
    if (std::string_view("duxefgnmps").find(type) == std::string_view::npos) invalid();
    const FormatArg& a = nextArg();
    std::string text = convert(type, a, precision);
    // Padding is spaces; width never truncates.
    if (width > int64_t(text.size())) {
      detail::checkLength(width);
      std::string pad(size_t(width) - text.size(), ' ');
      text = left ? text + pad : pad + text;
    }
    out += text;
  }

  std::string convert(char type, const FormatArg& a, int64_t precision) {
    using Kind = FormatArg::Kind;
    const Regional& rs = regional();
    auto needs = [&](Kind k) {
      if (a.kind != k) invalid();
    };
    // -1 stays -1 and selects the defaults below; larger precisions are capped at 1000 before
    // formatFloat.
    int32_t prec = int32_t(std::min<int64_t>(precision, 1000));
    switch (type) {
      case 'd': {
        needs(Kind::Integer);
        // The magnitude is taken in unsigned arithmetic, so -2147483648 prints without overflow.
        uint32_t magnitude = a.i < 0 ? 0u - uint32_t(a.i) : uint32_t(a.i);
        return (a.i < 0 ? "-" : "") + digitsWithMinimum(unsignedText(magnitude, 10), precision);
      }
      // 'u' and 'x' read the value as 32-bit unsigned, so -1 gives 4294967295 or FFFFFFFF.
      case 'u': needs(Kind::Integer); return digitsWithMinimum(unsignedText(uint32_t(a.i), 10), precision);
      case 'x': needs(Kind::Integer); return digitsWithMinimum(unsignedText(uint32_t(a.i), 16), precision);
      case 'e': needs(Kind::Real); return detail::formatFloat(a.r, ffExponent, prec < 0 ? 15 : prec, 3, rs);
      case 'f': needs(Kind::Real); return detail::formatFloat(a.r, ffFixed, 18, prec < 0 ? 2 : prec, rs);
      case 'g': needs(Kind::Real); return detail::formatFloat(a.r, ffGeneral, prec < 0 ? 15 : prec, 3, rs);
      case 'n': needs(Kind::Real); return detail::formatFloat(a.r, ffNumber, 18, prec < 0 ? 2 : prec, rs);
      case 'm':
        needs(Kind::Real);
        return detail::formatFloat(a.r, ffCurrency, 18, prec < 0 ? rs.CurrencyDecimals : prec, rs);
      // Pointers print as at least 8 hex digits.
      case 'p': needs(Kind::Pointer); return digitsWithMinimum(unsignedText(uint32_t(a.i), 16), 8);
      default: {  // 's'
        std::string text;
        // Strings and single characters are accepted, and a precision cuts the text to that many
        // bytes.
        if (a.kind == Kind::String) {
          text = std::string(a.s);
        } else if (a.kind == Kind::Char) {
          text = std::string(1, char(a.i));
        } else {
          invalid();
        }
        if (precision >= 0 && precision < int64_t(text.size())) text.resize(size_t(precision));
        return text;
      }
    }
  }

  std::string_view fmt_;
  std::span<const FormatArg> args_;
  size_t pos_ = 0;
  size_t argIndex_ = 0;
};

}  // namespace

std::string Format(std::string_view format, std::span<const FormatArg> args) {
  return Formatter(format, args).run();
}

std::string IntToStrFmt(int32_t value, std::string_view fmt) {
  FormatArg arg = FormatArg::Int(value);
  // The shorthand prefixes '%': IntToStrFmt(7, "3d") formats "%3d" into "  7".
  return Format("%" + std::string(fmt), {&arg, 1});
}

std::string FloatToStrFmt(double value, std::string_view fmt) {
  FormatArg arg = FormatArg::Real(value);
  return Format("%" + std::string(fmt), {&arg, 1});
}

std::string StrFmt(std::string_view text, std::string_view fmt) {
  FormatArg arg = FormatArg::Str(text);
  return Format("%" + std::string(fmt), {&arg, 1});
}

}  // namespace kx::rt
