// Text assembler and disassembler driven by the opcode table.
#include "vm/assembler.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>

namespace kx {
namespace {

// One source line after splitting; number is the 1-based line that AssemblyError reports, and an
// empty head means the line emits nothing.
struct Line {
  int number;
  std::string label;
  std::string head;                 // mnemonic or directive, as written
  std::vector<std::string> fields;  // operands, trimmed
};

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// '.' may follow but not start an identifier, so a directive such as ".byte" is never read as a
// label.
bool isIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '@'; }
bool isIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '.'; }

// Splits a line into label, head and comma-separated fields; quoted texts may
// hold commas and semicolons.
Line splitLine(std::string_view raw, int number) {
  // The first loop cuts the comment at an unquoted ';' and copies a backslash with the character
  // after it, so an escaped quote does not end the text; for example, msg: SPUSHC 0, "a;b" ; c
  // gives label msg, head SPUSHC and fields 0 and "a;b".
  Line line{number, {}, {}, {}};
  std::string body;
  bool quoted = false;
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (quoted) {
      body += c;
      if (c == '\\' && i + 1 < raw.size()) body += raw[++i];
      else if (c == '"') quoted = false;
    } else if (c == ';') {
      break;
    } else {
      if (c == '"') quoted = true;
      body += c;
    }
  }
  if (quoted) throw AssemblyError(number, "unterminated text");
  std::string rest = trim(body);
  // label:
  size_t i = 0;
  if (!rest.empty() && isIdentStart(rest[0])) {
    while (i < rest.size() && isIdentChar(rest[i])) ++i;
    // Only an identifier followed at once by ':' is a label; otherwise rest is kept whole and its
    // first word becomes the head.
    if (i < rest.size() && rest[i] == ':') {
      line.label = rest.substr(0, i);
      rest = trim(std::string_view(rest).substr(i + 1));
    }
  }
  if (rest.empty()) return line;
  size_t sp = 0;
  while (sp < rest.size() && !std::isspace(static_cast<unsigned char>(rest[sp]))) ++sp;
  line.head = rest.substr(0, sp);
  std::string ops = trim(std::string_view(rest).substr(sp));
  // A head without operands keeps fields empty rather than one empty field.
  if (ops.empty()) return line;
  std::string field;
  quoted = false;
  for (size_t k = 0; k < ops.size(); ++k) {
    char c = ops[k];
    if (quoted) {
      field += c;
      if (c == '\\' && k + 1 < ops.size()) field += ops[++k];
      else if (c == '"') quoted = false;
    } else if (c == ',') {
      line.fields.push_back(trim(field));
      field.clear();
    } else {
      if (c == '"') quoted = true;
      field += c;
    }
  }
  // The last field is pushed even when empty, so a trailing comma leaves an empty operand that
  // later fails to parse.
  line.fields.push_back(trim(field));
  return line;
}

// Accepts an optional sign, an optional 0x prefix followed by at least one digit, and a magnitude
// up to 0xFFFFFFFF; -1 and 0xFFFFFFFF both pass and put32 writes both as the bytes FF FF FF FF.
bool parseInteger(std::string_view s, int64_t& out) {
  if (s.empty()) return false;
  bool neg = false;
  size_t i = 0;
  if (s[0] == '-' || s[0] == '+') {
    neg = s[0] == '-';
    i = 1;
  }
  int base = 10;
  if (s.size() > i + 2 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data() + i, s.data() + s.size(), v, base);
  // The whole text must be consumed, so 12abc is rejected here and value then tries it as a label.
  if (ec != std::errc() || p != s.data() + s.size() || v > 0xFFFFFFFFull) return false;
  out = neg ? -int64_t(v) : int64_t(v);
  return true;
}

std::string unescape(const std::string& field, int line) {
  if (field.size() < 2 || field.front() != '"' || field.back() != '"')
    throw AssemblyError(line, "expected a quoted text: " + field);
  std::string out;
  for (size_t i = 1; i + 1 < field.size(); ++i) {
    char c = field[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    // The backslash needs one more character before the closing quote.
    if (i + 2 >= field.size()) throw AssemblyError(line, "bad escape");
    char e = field[++i];
    switch (e) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '0': out += '\0'; break;
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case 'x': {
        // Exactly two hex digits must lie before the closing quote; the from_chars range is
        // limited to those two, so \x0A gives byte 10 and \x4G is rejected.
        if (i + 3 >= field.size()) throw AssemblyError(line, "bad escape");
        int v = 0;
        auto [p, ec] = std::from_chars(field.data() + i + 1, field.data() + i + 3, v, 16);
        if (ec != std::errc() || p != field.data() + i + 3) throw AssemblyError(line, "bad escape");
        out += char(v);
        i += 2;
        break;
      }
      default: throw AssemblyError(line, std::string("bad escape \\") + e);
    }
  }
  return out;
}

class Assembler {
 public:
  // Splitting runs while start <= size, so text ending in a newline yields a last empty line; a
  // '\r' before a newline is removed by trim.
  Assembler(std::string_view text, int32_t origin) : origin_(origin) {
    int number = 0;
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      lines_.push_back(splitLine(text.substr(start, end - start), ++number));
      start = end + 1;
    }
  }

  // Pass 1 sums the sizes of the lines so that labels defined later still resolve; emit in pass 2
  // must write exactly the bytes sizeOf counted, or the label offsets would not match the code.
  std::vector<uint8_t> run() {
    // Pass 1: label positions.
    int64_t pos = 0;
    for (const Line& l : lines_) {
      if (!l.label.empty()) {
        if (!labels_.emplace(l.label, origin_ + pos).second) throw AssemblyError(l.number, "duplicate label " + l.label);
      }
      pos += sizeOf(l);
    }
    // Pass 2: bytes.
    for (const Line& l : lines_) emit(l);
    return out_;
  }

 private:
  // .BYTE counts one byte per field and .INT four; a slot text takes 10 bytes (opcode, slot,
  // length, trailing zero) plus its unescaped length, so it is checked and unescaped already here.
  int64_t sizeOf(const Line& l) {
    if (l.head.empty()) return 0;
    std::string h = upper(l.head);
    if (h == ".BYTE") return int64_t(l.fields.size());
    if (h == ".INT") return 4 * int64_t(l.fields.size());
    Op op = lookup(l);
    uint8_t kind = opInfo(op).kind;
    if (kind == kSlotText) {
      if (l.fields.size() != 2) throw AssemblyError(l.number, "expected a slot and a text");
      return 10 + int64_t(unescape(l.fields[1], l.number).size());
    }
    return instructionLength(kind);
  }

  Op lookup(const Line& l) {
    Op op;
    if (!opcodeByMnemonic(upper(l.head), op)) throw AssemblyError(l.number, "unknown mnemonic " + l.head);
    return op;
  }

  // Plain integers are returned unchanged, even for relative jumps; only labels are adjusted. For
  // example, with loop at 8, JUMPREL loop at offset 20 stores 8 - 20 = -12, and loop+4 gives 12
  // before that subtraction.
  int64_t value(const std::string& f, const Line& l, int64_t here, bool relative) {
    int64_t v;
    if (parseInteger(f, v)) return v;
    // label, label+N, label-N
    size_t cut = f.find_first_of("+-");
    std::string name = trim(f.substr(0, cut));
    int64_t add = 0;
    if (cut != std::string::npos) {
      std::string rest = trim(std::string_view(f).substr(cut + 1));
      if (!parseInteger(rest, add)) throw AssemblyError(l.number, "bad operand " + f);
      if (f[cut] == '-') add = -add;
    }
    auto it = labels_.find(name);
    if (it == labels_.end()) throw AssemblyError(l.number, "unknown label " + name);
    return it->second + add - (relative ? here : 0);
  }

  // Stores the low 32 bits, least significant byte first.
  void put32(int64_t v) {
    uint32_t u = uint32_t(v);
    for (int i = 0; i < 4; ++i) out_.push_back(uint8_t(u >> (8 * i)));
  }

  void emit(const Line& l) {
    if (l.head.empty()) return;
    // Bytes written so far plus origin equal the position pass 1 gave this line, because both
    // passes count the same sizes.
    int64_t here = origin_ + int64_t(out_.size());
    std::string h = upper(l.head);
    if (h == ".BYTE" || h == ".INT") {
      for (const std::string& f : l.fields) {
        int64_t v = value(f, l, here, false);
        // .BYTE keeps only the low 8 bits, so 300 is written as 44.
        if (h == ".BYTE") out_.push_back(uint8_t(v));
        else put32(v);
      }
      return;
    }
    Op op = lookup(l);
    uint8_t kind = opInfo(op).kind;
    // For the integer kinds the kind number is the operand count, as formatInstruction also
    // assumes; a slot text takes two fields and a real one.
    size_t want = kind == kSlotText ? 2 : kind == kReal ? 1 : kind;
    if (l.fields.size() != want)
      throw AssemblyError(l.number, std::string(mnemonic(op)) + " takes " + std::to_string(want) + " operand(s)");
    out_.push_back(uint8_t(op));
    switch (kind) {
      case kNoOperand: break;
      case kInt1:
      case kInt2:
      case kInt3:
        // Every operand of a relative jump is measured from the offset of its opcode byte.
        for (const std::string& f : l.fields) put32(value(f, l, here, isRelativeJump(op)));
        break;
      case kSlotText: {
        std::string text = unescape(l.fields[1], l.number);
        put32(value(l.fields[0], l, here, false));
        // The stored length leaves out the zero byte written after the text.
        put32(int64_t(text.size()));
        out_.insert(out_.end(), text.begin(), text.end());
        out_.push_back(0);
        break;
      }
      case kReal: {
        const std::string& f = l.fields[0];
        double d;
        // The whole field must parse as a double; its bits are then written least significant byte
        // first.
        auto [p, ec] = std::from_chars(f.data(), f.data() + f.size(), d);
        if (ec != std::errc() || p != f.data() + f.size()) throw AssemblyError(l.number, "bad number " + f);
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        for (int i = 0; i < 8; ++i) out_.push_back(uint8_t(bits >> (8 * i)));
        break;
      }
    }
  }

  int32_t origin_;
  std::vector<Line> lines_;
  // Values are origin plus position in 64 bits; put32 truncates them when written.
  std::map<std::string, int64_t> labels_;
  std::vector<uint8_t> out_;
};

// memcpy reads the four bytes without an alignment requirement, in host byte order.
int32_t read32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

std::vector<uint8_t> assemble(std::string_view text, int32_t origin) { return Assembler(text, origin).run(); }

// Returns an invalid instruction with length 1 when offset is past the end, the byte is not an
// opcode, or its operands would run past size; a slot text adds its text's bytes to the length.
Instruction decodeInstruction(const uint8_t* code, size_t size, size_t offset) {
  Instruction ins;
  if (offset >= size) return ins;
  ins.byte = code[offset];
  if (!isOpcode(ins.byte)) return ins;
  ins.op = static_cast<Op>(ins.byte);
  uint8_t kind = opInfo(ins.op).kind;
  size_t len = size_t(instructionLength(kind));
  if (offset + len > size) return ins;
  const uint8_t* p = code + offset + 1;
  switch (kind) {
    // The fall-through fills the operands from last to first, so kInt3 reads all three and kInt1
    // only the first.
    case kInt3: ins.operand[2] = read32(p + 8); [[fallthrough]];
    case kInt2: ins.operand[1] = read32(p + 4); [[fallthrough]];
    case kInt1: ins.operand[0] = read32(p); break;
    case kReal: std::memcpy(&ins.real, p, 8); break;
    case kSlotText: {
      ins.operand[0] = read32(p);
      ins.operand[1] = read32(p + 4);
      int32_t l = ins.operand[1];
      // A negative length, or one that runs past the end, leaves the instruction invalid even
      // though its slot and length were already read.
      if (l < 0 || offset + len + size_t(l) > size) return ins;
      // The view points into code and is valid only as long as that buffer lives.
      ins.text = std::string_view(reinterpret_cast<const char*>(p + 8), size_t(l));
      len += size_t(l);
      break;
    }
    default: break;
  }
  ins.valid = true;
  ins.length = int32_t(len);
  return ins;
}

std::string formatInstruction(const Instruction& ins) {
  // An invalid byte is printed as a .byte directive, which assembles back to the same byte.
  if (!ins.valid) return ".byte " + std::to_string(ins.byte);
  std::string s = mnemonic(ins.op);
  uint8_t kind = opInfo(ins.op).kind;
  switch (kind) {
    case kNoOperand: break;
    case kInt1:
    case kInt2:
    case kInt3:
      // Operands print as stored numbers, relative distances included, and value uses integers
      // unchanged, so the text assembles back to the same bytes.
      for (int i = 0; i < kind; ++i) s += (i ? ", " : " ") + std::to_string(ins.operand[i]);
      break;
    case kReal: {
      char buf[40];
      // Seventeen significant digits are enough for the double to read back to the same value.
      std::snprintf(buf, sizeof buf, " %.17g", ins.real);
      s += buf;
      break;
    }
    case kSlotText: {
      s += " " + std::to_string(ins.operand[0]) + ", \"";
      for (unsigned char c : ins.text) {
        // Quote and backslash are escaped, printable ASCII is kept, and every other byte becomes
        // \xHH, which unescape reads back.
        if (c == '"' || c == '\\') {
          s += '\\';
          s += char(c);
        } else if (c >= 32 && c < 127) {
          s += char(c);
        } else {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02X", c);
          s += buf;
        }
      }
      s += '"';
      break;
    }
  }
  return s;
}

std::string disassemble(const uint8_t* code, size_t size, bool withOffsets, int32_t origin) {
  std::string out;
  size_t pos = 0;
  while (pos < size) {
    Instruction ins = decodeInstruction(code, size, pos);
    if (withOffsets) out += std::to_string(origin + int64_t(pos)) + "\t";
    out += formatInstruction(ins);
    out += '\n';
    // An invalid byte moves on by one byte, so the walk continues past bytes that are not opcodes.
    pos += size_t(ins.length);
  }
  return out;
}

}  // namespace kx
