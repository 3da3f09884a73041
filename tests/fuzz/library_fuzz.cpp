// Fuzz target: the input bytes drive a generator that writes a script of
// library calls with hostile arguments (negative, zero, huge and extreme
// sizes and indexes, forged and stale blocks and pointers, freed objects,
// names with NUL, empty and very long names, names of directories), which
// is compiled against StdLib and run with an instruction budget.  The calls
// cover memory blocks and pointers, string lists and number lists, memory
// and file streams, text files, string functions, files and directories,
// and the settings store behind CRegistry.  Every call stands in its own
// try/except, so one failing call does not end the script.
//
// Confinement: the process works in a private directory made once
// (/tmp/kxlibfuzz.XXXXXX/a/b, so that ".." stays inside it); HOME,
// XDG_CONFIG_HOME and XDG_DATA_HOME point inside the tree, and everything
// in it is removed before every input, so inputs stay independent.
// File names the generator writes never hold '/' and are never taken from
// values the script computed (only from fixed names, input bytes without
// '/', and the names a search found there).  The generator never emits
// anything that starts processes, opens the network, sends mail, reads the
// console, sleeps or changes the current directory.  Sizes that allocate
// are at most 1 MiB, and after every call the script empties strings, lists
// and streams that have grown past a bound, so memory stays bounded.
//
// Outcome rule: a script ends normally, with a run-time error, or by
// exhausting the budget; a crash, a sanitizer report, any other exception
// or a leak (an object left after the run, or a machine heap that grows
// from input to input) is a finding.  With KX_LIBFUZZ_SHOW set the script and its
// compile errors go to standard error (to read a reproducer or to check
// that generated scripts compile).
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "classes/object_model.h"
#include "classes/registry.h"
#include "compiler/compiler.h"
#include "vm/errors.h"
#include "vm/heap.h"
#include "vm/interpreter.h"
#include "vm/machine.h"

namespace fs = std::filesystem;

namespace {

// How far the machine heap may grow past its settled size before the
// target calls it a leak.
constexpr size_t kLeakSlack = 256 * 1024;

std::string g_workDir;  // the current directory of every run
std::string g_rootDir;  // what the private directory tree starts at

// The input as a stream of choices; zeros once it is used up.
class Choices {
 public:
  Choices(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool more() const { return at_ < size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  size_t below(size_t n) { return n ? byte() % n : 0; }
  template <class T>
  const T& pick(std::initializer_list<T> items) {
    return items.begin()[below(items.size())];
  }
  // Up to max raw bytes, the first telling how many.
  std::string bytes(size_t max) {
    size_t n = below(max + 1);
    std::string s;
    while (n-- && more()) s += char(byte());
    return s;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// A string literal of the script holding exactly the bytes of text.
std::string literal(std::string_view text) {
  if (text.empty()) return "''";
  std::string out;
  bool open = false;
  for (unsigned char c : text) {
    if (c >= 32 && c < 127) {
      if (!open) out += '\'', open = true;
      if (c == '\'') out += '\'';
      out += char(c);
    } else {
      if (open) out += '\'', open = false;
      out += '#' + std::to_string(c);
    }
  }
  if (open) out += '\'';
  return out;
}

class Generator {
 public:
  explicit Generator(Choices& in) : in_(in) {}

  std::string script() {
    out_ =
        "program LibFuzz;\n"
        "var\n"
        "  s, t, u, deep: string; i, j, n: Integer; k: Integer; b: Boolean; r: Real;\n"
        "  buf: array[0..63] of Byte; blk: TSafePointer; p: Pointer;\n"
        "  sl, sl2: CStrings; li, li2: CList; fl: CFloatList;\n"
        "  ms, ms2: CMemoryStream; fs: CFileStream; tf: CTextFile;\n"
        "  sr: CSearchRec; reg: CRegistry; info: CRegKeyInfo;\n"
        "\n"
        "{ Keeps what the calls feed on small, so that repeated doubling\n"
        "  cannot grow it without end. }\n"
        "procedure Bound;\n"
        "begin\n"
        "  if length(s) > 262144 then s := '';\n"
        "  if length(t) > 262144 then t := '';\n"
        "  if length(u) > 262144 then u := '';\n"
        "  try if (sl.Count > 256) or (length(sl.Text) > 1048576) then sl.Clear; except end;\n"
        "  try if (sl2.Count > 256) or (length(sl2.Text) > 1048576) then sl2.Clear; except end;\n"
        "  try if li.Count > 1048576 then li.Count := 0; except end;\n"
        "  try if li2.Count > 1048576 then li2.Count := 0; except end;\n"
        "  try if fl.Count > 1048576 then fl.Count := 0; except end;\n"
        "  try if ms.Size > 4194304 then ms.Clear; except end;\n"
        "  try if ms2.Size > 4194304 then ms2.Clear; except end;\n"
        "  try if fs.Size > 4194304 then fs.Size := 0; except end;\n"
        "end;\n"
        "\n"
        "begin\n"
        "  s := 'alpha'; t := 'name=value'; u := '';\n"
        "  i := 1; j := 2; n := 3;\n"
        "  sl := CStrings.Create; sl2 := CStrings.Create;\n"
        "  li := CIntList.Create; li2 := CByteList.Create; fl := CFloatList.Create;\n"
        "  ms := CMemoryStream.Create; ms2 := CMemoryStream.Create;\n"
        "  reg := CRegistry.Create;\n"
        "  for k := 1 to 10 do li.Add(k);\n"
        "  blk := li.Data;\n"
        "  for k := 1 to 2000 do deep := deep + 'k\\';\n";
    for (int count = 0; count < 64 && in_.more(); ++count) statement();
    out_ += "end.\n";
    return out_;
  }

 private:
  Choices& in_;
  std::string out_;
  bool repeated_ = false;  // the call being made runs in a loop

  // ---- values ----

  // Indexes, counts and offsets that do not decide how much is allocated.
  std::string index() {
    switch (in_.below(20)) {
      case 0: return "0";
      case 1: return "-1";
      case 2: return "1";
      case 3: return "2";
      case 4: return "2147483647";
      case 5: return "-2147483647 - 1";
      case 6: return "-2147483647";
      case 7: return "65536";
      case 8: return "i";
      case 9: return "j";
      case 10: return "n";
      case 11: return "length(s)";
      case 12: return "length(s) + 1";
      case 13: return "sl.Count";
      case 14: return "li.Count";
      case 15: return "ms.Size";
      case 16: return "64";
      case 17: return "65";
      case 18: return "1073741824";
      default: return std::to_string(int8_t(in_.byte()));
    }
  }
  // Sizes that allocate: hostile in sign, at most 1 MiB (64 KiB in a loop).
  std::string size() {
    return in_.pick<std::string>({"0", "-1", "1", "7", "255", "4096", "65536", repeated_ ? "65535" : "1048576",
                                  "-2147483647 - 1", "-4096", std::to_string(in_.byte())});
  }
  std::string integer() {
    if (in_.below(3) == 0) return index();
    return in_.pick<std::string>({"0", "-1", "255", "256", "$7FFFFFFF", "-2147483647 - 1", "12345", "i", "n"});
  }
  std::string real() {
    return in_.pick<std::string>({"0", "-0.5", "1e308", "-1e308", "1e-320", "r / 0", "r * 1e308 * 1e308", "3.25", "r"});
  }
  std::string boolean() { return in_.pick<std::string>({"True", "False", "b"}); }
  std::string character() { return in_.pick<std::string>({"'a'", "#0", "' '", "'='", "#255", "'\"'", "','"}); }

  // StringReplace multiplies: a one-character pattern in a long source,
  // replaced by a long text, gives their product, and nested calls multiply
  // again.  Source and replacement are cut so that one call gives at most
  // 4096 * 256 bytes, whatever the arguments evaluate to.
  std::string replacement(const std::string& source, const std::string& pattern, const std::string& with) {
    return "StringReplace(Copy(" + source + ", 1, 4096), " + pattern + ", Copy(" + with + ", 1, 256), " + integer() +
           ")";
  }

  std::string text(int depth = 0) {
    switch (in_.below(depth > 1 ? 8 : 16)) {
      case 0: return "''";
      case 1: return "s";
      case 2: return "t";
      case 3: return "u";
      case 4: return literal(in_.bytes(24));
      case 5:
        return in_.pick<std::string>({"'a,b c,\"d e\"'", "'x=1'#10'y=2'#10'x=3'", "'$7FFFFFFF'", "'-2147483648'",
                                      "'0x1F'", "'12x'", "'SGVsbG8='", "'4142zz'", "'x'#0'y'", "'  a  '",
                                      "'\"'", "'a'#13#10'b'#13'c'", "'%s %d'", "'1e400'", "'=v'", "'\\'"});
      case 6: return "StringOfChar(" + character() + ", " + size() + ")";
      case 7: return "IntToStr(" + integer() + ")";
      case 8: return "Copy(" + text(depth + 1) + ", " + index() + ", " + index() + ")";
      case 9: return text(depth + 1) + " + " + text(depth + 1);
      case 10: return "sl.Text";
      case 11: return "sl.CommaText";
      case 12: return "BinToStr(buf, " + index() + ")";
      case 13: return "EncodeHex(" + text(depth + 1) + ")";
      case 14: return replacement(text(depth + 1), text(depth + 1), text(depth + 1));
      default: return "UpperCase(" + text(depth + 1) + ")";
    }
  }

  // A file name in the current directory: fixed names and input bytes,
  // never a '/' and never a value the script computed.
  std::string fileName(int depth = 0) {
    switch (in_.below(depth ? 10 : 12)) {
      case 0: return "'a.txt'";
      case 1: return "'b.dat'";
      case 2: return "'sub'";
      case 3: return "'.'";
      case 4: return "'..'";
      case 5: return "''";
      case 6: return "'x'#0'y'";
      case 7: return "StringOfChar('n', " + in_.pick<std::string>({"255", "256", "300", "5000"}) + ")";
      case 8: {
        std::string raw = in_.bytes(16);
        std::erase(raw, '/');
        return literal(raw);
      }
      case 9: return "'.hidden'";
      case 10: return "sr.Name";
      default: return fileName(depth + 1) + " + " + fileName(depth + 1);
    }
  }
  std::string mask() {
    return in_.pick<std::string>({"'*'", "'*.txt'", "'?'", "'[a-'", "''", "'sub'", "'*'#0", "'.*'", "'[!a]*'"});
  }
  std::string fileMode() {
    return in_.pick<std::string>({"fmCreate", "fmOpenRead", "fmOpenWrite", "fmOpenReadWrite",
                                  "fmOpenReadWrite or fmShareExclusive", "-1", "3", "12345"});
  }

  std::string keyName() {
    switch (in_.below(10)) {
      case 0: return "'Software'";
      case 1: return "'Software\\Fuzz'";
      case 2: return "'\\'";
      case 3: return "''";
      case 4: return "'a\\\\b\\'";
      case 5: return "StringOfChar('k', " + in_.pick<std::string>({"255", "256", "70000"}) + ")";
      case 6: return "Copy(deep, 1, " + in_.pick<std::string>({"1022", "1024", "1026", "4000"}) + ")";
      case 7: return "'x'#0'y'";
      case 8: return literal(in_.bytes(12));
      default: return "reg.CurrentPath";
    }
  }
  std::string valueName() {
    switch (in_.below(6)) {
      case 0: return "''";
      case 1: return "'v'";
      case 2: return "'w'";
      case 3: return "StringOfChar('v', " + in_.pick<std::string>({"16383", "16384"}) + ")";
      case 4: return "'v'#0";
      default: return literal(in_.bytes(8));
    }
  }

  std::string stringList() { return in_.pick<std::string>({"sl", "sl", "sl2"}); }
  std::string numberList() { return in_.pick<std::string>({"li", "li", "li2"}); }
  std::string stream() { return in_.pick<std::string>({"ms", "ms", "ms2", "fs"}); }
  std::string block() { return in_.pick<std::string>({"buf", "blk", "s", "buf[1]", "i"}); }

  // ---- statements ----

  void statement() {
    std::string call;
    const size_t family = in_.below(7);
    // Now and then a call in memory runs many times (k is left to the
    // loop), with smaller sizes; not those on files or settings, which go
    // to the disk each time.
    const std::string times = family < 3 && in_.below(8) == 0 ? in_.pick<std::string>({"2", "20", "300"}) : "";
    repeated_ = !times.empty();
    switch (family) {
      case 0: call = memory(); break;
      case 1: call = strings(); break;
      case 2: call = lists(); break;
      case 3: call = streams(); break;
      case 4: call = files(); break;
      case 5: call = registry(); break;
      default: call = objects(); break;
    }
    if (repeated_)
      out_ += "  for k := 1 to " + times + " do begin try " + call + "; except end; Bound; end;\n";
    else
      out_ += "  try " + call + "; except end; Bound;\n";
  }

  std::string memory() {
    switch (in_.below(22)) {
      case 0: return "FillChar(" + block() + ", " + index() + ", " + integer() + ")";
      case 1: return "Move(" + block() + ", " + block() + ", " + index() + ")";
      case 2: return "Exchange(" + block() + ", " + block() + ", " + index() + ")";
      case 3: return "b := CompareMem(" + block() + ", " + block() + ", " + index() + ")";
      case 4: return "ZeroMemory(" + block() + ", " + index() + ")";
      case 5: return "s := BinToHex(" + block() + ", " + index() + ")";
      case 6: return "StrToBin(" + text() + ", " + block() + ", " + index() + ")";
      case 7: return "n := HexToBin(" + text() + ", " + block() + ", " + index() + ")";
      case 8: return "blk := " + numberList() + ".Data";
      case 9: return "blk.Ptr := Ptr(" + integer() + ")";
      case 10: return "blk.Size := " + index();
      case 11: return numberList() + ".Data := " + block();
      case 12: return "p := Ptr(" + integer() + ")";
      case 13: return "p := StrToPChar(" + in_.pick<std::string>({"s", "t", "u"}) + ")";
      case 14: return "s := PCharToStr(p)";
      case 15: return "n := StrLen(p)";
      case 16:
        return "s := VariantToString(Deref(p, " + in_.pick<std::string>({"0", "1", "5", "7", "14", "-1", "99"}) + "))";
      case 17: return "n := ByteCount(" + block() + ")";
      case 18: return "s := DecodeHex(" + text() + ")";
      case 19: return "s := WideStringToString(" + text() + ")";
      case 20: return "s := StringToWideString(" + text() + ")";
      default: return "s := BinToBase64(" + block() + ", " + index() + ")";
    }
  }

  std::string strings() {
    std::string target = in_.pick<std::string>({"s", "t", "u"});
    switch (in_.below(26)) {
      case 0: return target + " := " + text();
      case 1: return "Delete(" + target + ", " + index() + ", " + index() + ")";
      case 2: return "Insert(" + text() + ", " + target + ", " + index() + ")";
      case 3: return "n := Pos(" + text() + ", " + text() + ")";
      case 4: return "n := PosEx(" + text() + ", " + text() + ", " + index() + ")";
      case 5:
        return target + " := Format(" + text() + ", [" +
               in_.pick<std::string>({"", "i", "s", "r", "i, s, r", "p", "b"}) + "])";
      case 6:
        return target + " := Format(" +
               in_.pick<std::string>({"'%d'", "'%s'", "'%x %u'", "'%0:s %1:d %0:s'", "'%-2147483647d'",
                                      "'%.2147483647f'", "'%1048576s'", "'%2147483647d'", "'%'", "'%%%'",
                                      "'%*d'", "'%-1:s'", "'%99:d'", "'%p'", "'%e %g %n %m'"}) +
               ", [i, s, r, p])";
      case 7: return target + " := " + replacement(text(), text(), text());
      case 8: return "n := StrToInt(" + text() + ")";
      case 9: return "n := StrToIntDef(" + text() + ", " + integer() + ")";
      case 10: return "b := TryStrToInt(" + text() + ", n)";
      case 11: return target + " := EncodeBase64(" + text() + ")";
      case 12: return target + " := DecodeBase64(" + text() + ")";
      case 13: return target + " := IntToHex(" + integer() + ", " + size() + ")";
      case 14: return "SetLength(" + target + ", " + size() + ")";
      case 15: return target + " := PadLeft(" + text() + ", " + size() + ", " + character() + ")";
      case 16: return target + " := StuffString(" + text() + ", " + index() + ", " + index() + ", " + text() + ")";
      case 17:
        return target + " := LeftStr(" + text() + ", " + index() + ") + RightStr(" + text() + ", " + index() + ")";
      case 18: return target + " := WrapText(" + text() + ", " + index() + ")";
      case 19: return target + " := InsertIndent(" + text() + ", " + size() + ", " + boolean() + ")";
      case 20: return "n := LastDelimiter(" + text() + ", " + text() + ")";
      case 21: return "b := IsDelimiter(" + text() + ", " + text() + ", " + index() + ")";
      case 22: return target + " := FormatFloat(" + text() + ", " + real() + ")";
      case 23:
        return target + " := FloatToStrF(" + real() + ", " + integer() + ", " + index() + ", " + index() + ")";
      case 24: return "r := StrToFloat(" + text() + ")";
      default: return target + " := AdjustLineBreaks(" + text() + ") + Trim(" + text() + ")";
    }
  }

  std::string lists() {
    std::string l = stringList(), c = numberList();
    switch (in_.below(44)) {
      case 0: return "n := " + l + ".Add(" + text() + ")";
      case 1: return l + ".Insert(" + index() + ", " + text() + ")";
      case 2: return l + ".Delete(" + index() + ")";
      case 3: return l + ".Exchange(" + index() + ", " + index() + ")";
      case 4: return l + ".Move(" + index() + ", " + index() + ")";
      case 5: return l + ".Sort";
      case 6: return "n := " + l + ".IndexOf(" + text() + ")";
      case 7: return l + ".Text := " + text();
      case 8: return l + ".CommaText := " + text();
      case 9: return l + ".DelimitedText := " + text();
      case 10: return "s := " + l + ".Values(" + text() + ")";
      case 11: return l + ".Values(" + text() + ") := " + text();
      case 12: return "s := " + l + ".Names(" + index() + ") + " + l + ".Strings(" + index() + ")";
      case 13: return l + ".Strings(" + index() + ") := " + text();
      case 14: return l + ".Sorted := " + boolean();
      case 15: return l + ".Duplicates := " + integer();
      case 16: return l + ".Capacity := " + size();
      case 17: return l + ".AddStrings(" + stringList() + ")";
      case 18: return l + ".Assign(" + stringList() + ")";
      case 19: return "b := " + l + ".Find(" + text() + ", n)";
      case 20: return l + ".SaveToFile(" + fileName() + ")";
      case 21: return l + ".LoadFromFile(" + fileName() + ")";
      case 22: return l + ".SaveToStream(" + stream() + ")";
      case 23: return l + ".LoadFromStream(" + stream() + ")";
      case 24: return l + ".QuoteChar := " + character() + "; " + l + ".Delimiter := " + character();
      case 25: return "n := " + l + ".IndexOfName(" + text() + ")";
      case 26: return "n := " + c + ".Add(" + integer() + ")";
      case 27: return c + ".Insert(" + index() + ", " + integer() + ")";
      case 28: return c + ".Delete(" + index() + ")";
      case 29: return c + ".Exchange(" + index() + ", " + index() + ")";
      case 30: return c + in_.pick<std::string>({".Sort", ".Reverse", ".Clear", ".TrimToSize"});
      case 31: return "n := " + c + ".IndexOf(" + integer() + ", " + index() + ") + " + c + ".LastIndexOf(" +
                      integer() + ", " + index() + ")";
      case 32: return "n := " + c + ".BinarySearch(" + integer() + ", " + index() + ", " + index() + ")";
      case 33: return c + ".Count := " + size();
      case 34: return c + ".Capacity := " + size();
      case 35: return "n := " + c + ".Values(" + index() + ")";
      case 36: return c + ".Values(" + index() + ") := " + integer();
      case 37: return c + ".AddList(" + numberList() + ")";
      case 38: return c + ".Assign(" + numberList() + ")";
      case 39: return "s := " + c + ".ToHexString";
      case 40: return c + ".SaveToStream(" + stream() + ")";
      case 41: return c + ".LoadFromStream(" + stream() + ")";
      case 42:
        return in_.pick<std::string>({"fl.Add(", "fl.Insert(1, ", "n := fl.IndexOf("}) + real() + ")";
      default: return "r := fl.Values(" + index() + "); fl.Sort";
    }
  }

  std::string streams() {
    std::string st = stream();
    switch (in_.below(27)) {
      case 0: return "n := " + st + ".Read(" + block() + ", " + index() + ")";
      case 1: return "n := " + st + ".Write(" + block() + ", " + index() + ")";
      case 2:
        return "n := " + st + ".Seek(" + size() + ", " +
               in_.pick<std::string>({"soFromBeginning", "soFromCurrent", "soFromEnd", "3", "-1"}) + ")";
      case 3: return st + ".Size := " + size();
      case 4: return st + ".Position := " + size();
      case 5: return "n := " + st + ".CopyFrom(" + stream() + ", " + index() + ")";
      case 6: return "ms.LoadFromFile(" + fileName() + ")";
      case 7: return "ms.LoadFromStream(" + stream() + ")";
      case 8: return "n := " + st + in_.pick<std::string>({".ReadByte", ".ReadWord", ".ReadInt", ".Size", ".Position"});
      case 9: return "r := " + st + ".ReadFloat";
      case 10: return "s := " + st + ".ReadStr";
      case 11: return st + in_.pick<std::string>({".WriteByte(", ".WriteWord(", ".WriteInt("}) + integer() + ")";
      case 12: return st + ".WriteFloat(" + real() + ")";
      case 13: return st + ".WriteStr(" + text() + ")";
      case 14: return "ms.Clear";
      case 15: return "fs := CFileStream.Create(" + fileName() + ", " + fileMode() + ")";
      case 16:
        return "tf := CTextFile.Create(" + fileName() + ", " +
               in_.pick<std::string>({"0", "tfAppend", "tfRewrite", "-1", "7"}) + ")";
      case 17: return "tf.WriteLn(" + text() + ")";
      case 18: return "tf.WriteStr(" + text() + ")";
      case 19: return "tf.WriteInt(" + integer() + "); tf.WriteFloat(" + real() + ")";
      case 20: return "tf.WriteChar(" + character() + ")";
      case 21: return "s := tf.ReadLn";
      case 22: return "s := tf.ReadStr + tf.ReadChar";
      case 23: return "n := tf.ReadInt";
      case 24: return "r := tf.ReadFloat";
      case 25: return "b := tf.Eof or tf.Eoln";
      default: return in_.pick<std::string>({"tf.NewLine", "tf.Flush", "tf.Free", "fs.Free"});
    }
  }

  std::string files() {
    switch (in_.below(22)) {
      case 0: return "b := FileExists(" + fileName() + ")";
      case 1: return "b := DirectoryExists(" + fileName() + ")";
      case 2: return "b := DeleteFile(" + fileName() + ")";
      case 3: return "b := RenameFile(" + fileName() + ", " + fileName() + ")";
      case 4: return "b := CopyFile(" + fileName() + ", " + fileName() + ", " + boolean() + ")";
      case 5: return "b := CreateDir(" + fileName() + ")";
      case 6: return "b := RemoveDir(" + fileName() + ")";
      case 7: return "b := ForceDirectories(" + fileName() + ")";
      case 8: return "n := FileGetAttr(" + fileName() + ")";
      case 9:
        return "n := FileSetAttr(" + fileName() + ", " +
               in_.pick<std::string>({"0", "faReadOnly", "faHidden", "faDirectory", "-1", "faArchive"}) + ")";
      case 10: return "r := FileGetDate(" + fileName() + ")";
      case 11: return "b := FileSetDate(" + fileName() + ", " + real() + ")";
      case 12: return "s := FileSearch(" + fileName() + ", " + in_.pick<std::string>({"''", "';'", "'.;sub'"}) + ")";
      case 13:
        return "b := FindFirst(" + mask() + ", " +
               in_.pick<std::string>({"0", "faDirectory", "faDirectory or faHidden", "-1", "faReadOnly"}) + ", sr)";
      case 14: return "b := FindNext(sr)";
      case 15: return "FindClose(sr)";
      case 16: return "s := sr.Name + IntToStr(sr.Size + sr.Attr) + FloatToStr(sr.Time)";
      case 17: return "b := MatchesMask(" + text() + ", " + text() + ")";
      case 18:
        return "s := " + in_.pick<std::string>({"ExtractFileName(", "ExtractFileExt(", "ExtractFilePath(",
                                                "ExcludeTrailingBackslash(", "IncludeTrailingBackslash("}) +
               text() + ")";
      case 19: return "s := ChangeFileExt(" + text() + ", " + text() + ")";
      case 20: return "s := ExtractRelativePath(" + text() + ", " + text() + ")";
      default: {
        // A small text file, then its lines read back.
        std::string name = fileName();
        return "tf := CTextFile.Create(" + name + ", tfRewrite); tf.WriteLn(" + text() +
               "); tf.Free; tf := CTextFile.Create(" + name + ", 0); while not tf.Eof do s := tf.ReadLn; tf.Free";
      }
    }
  }

  std::string registry() {
    switch (in_.below(32)) {
      case 0:
        return "reg.RootKey := " +
               in_.pick<std::string>({"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_CLASSES_ROOT", "HKEY_USERS",
                                      "HKEY_CURRENT_CONFIG", "0", "-1", "12345"});
      case 1: return "b := reg.OpenKey(" + keyName() + ", " + boolean() + ")";
      case 2: return "b := reg.OpenKeyReadOnly(" + keyName() + ")";
      case 3: return "b := reg.CreateKey(" + keyName() + ")";
      case 4: return "b := reg.DeleteKey(" + keyName() + ")";
      case 5: return "b := reg.KeyExists(" + keyName() + ")";
      case 6: return "reg.CloseKey";
      case 7: return "reg.WriteString(" + valueName() + ", " + text() + ")";
      case 8: return "s := reg.ReadString(" + valueName() + ")";
      case 9: return "reg.WriteInteger(" + valueName() + ", " + integer() + ")";
      case 10: return "n := reg.ReadInteger(" + valueName() + ")";
      case 11: return "reg.WriteBinaryData(" + valueName() + ", " + block() + ", " + index() + ")";
      case 12: return "n := reg.ReadBinaryData(" + valueName() + ", " + block() + ", " + index() + ")";
      case 13: return "reg.WriteFloat(" + valueName() + ", " + real() + ")";
      case 14: return "r := reg.ReadFloat(" + valueName() + ") + reg.ReadDateTime(" + valueName() + ")";
      case 15: return "b := reg.DeleteValue(" + valueName() + ") or reg.ValueExists(" + valueName() + ")";
      case 16: return "n := reg.GetDataSize(" + valueName() + ") + reg.GetDataType(" + valueName() + ")";
      case 17: return "reg.RenameValue(" + valueName() + ", " + valueName() + ")";
      case 18: return "reg.GetKeyNames(" + stringList() + ")";
      case 19: return "reg.GetValueNames(" + stringList() + ")";
      case 20: return "b := reg.GetKeyInfo(info); n := info.NumSubKeys + info.NumValues + info.MaxDataLen";
      case 21: return "reg.MoveKey(" + keyName() + ", " + keyName() + ", " + boolean() + ")";
      case 22: return "b := reg.SaveKey(" + keyName() + ", " + fileName() + ")";
      case 23: return "b := reg.RestoreKey(" + keyName() + ", " + fileName() + ")";
      case 24: return "b := reg.LoadKey(" + keyName() + ", " + fileName() + ")";
      case 25: return "b := reg.UnLoadKey(" + keyName() + ")";
      case 26: return "b := reg.ReplaceKey(" + keyName() + ", " + fileName() + ", " + fileName() + ")";
      case 27: return "s := reg.CurrentPath; b := reg.HasSubKeys; n := reg.CurrentKey";
      case 28: return "reg.LazyWrite := " + boolean();
      case 29: return "reg.WriteBool(" + valueName() + ", " + boolean() + "); b := reg.ReadBool(" + valueName() + ")";
      case 30: return "reg.WriteExpandString(" + valueName() + ", " + text() + ")";
      default: return "reg.Free; reg := CRegistry.Create(" + integer() + ")";
    }
  }

  // Freeing objects and using them again, and making new ones.
  std::string objects() {
    switch (in_.below(10)) {
      case 0: return stringList() + ".Free";
      case 1: return numberList() + ".Free";
      case 2: return in_.pick<std::string>({"ms", "ms2"}) + ".Free";
      case 3: return in_.pick<std::string>({"reg", "info", "fl", "sr"}) + ".Free";
      case 4: return stringList() + " := CStrings.Create";
      case 5:
        return numberList() + " := " + in_.pick<std::string>({"CIntList", "CByteList", "CWordList"}) + ".Create(" +
               size() + ")";
      case 6: return in_.pick<std::string>({"ms", "ms2"}) + " := CMemoryStream.Create";
      case 7: return "fl := CFloatList.Create(" + size() + ")";
      case 8: return "s := " + in_.pick<std::string>({"sl", "li", "ms", "fs", "tf", "reg", "sr"}) + ".ClassName";
      default: return "info.Free; b := reg.GetKeyInfo(info)";
    }
  }
};

// Makes everything in the tree writable again (a script may have taken
// write permission away), then removes the work directory's contents.
void cleanWorkDir() {
  std::error_code ec;
  for (const std::string& dir : {g_rootDir, g_rootDir + "/a", g_workDir})
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
  for (auto it = fs::recursive_directory_iterator(g_workDir, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  std::vector<fs::path> doomed;
  for (const fs::path& base : {fs::path(g_rootDir), fs::path(g_rootDir) / "a", fs::path(g_workDir)})
    for (const auto& entry : fs::directory_iterator(base, ec))
      if (entry.path() != fs::path(g_rootDir) / "a" && entry.path() != fs::path(g_workDir))
        doomed.push_back(entry.path());
  for (const fs::path& path : doomed) fs::remove_all(path, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
#ifdef KX_SOURCE_UNITS_DIR
  setenv("KX_UNITS_DIR", KX_SOURCE_UNITS_DIR, 0);
#endif
  kx::classes::registerClasses();
  char root[] = "/tmp/kxlibfuzz.XXXXXX";
  if (!mkdtemp(root)) std::abort();
  g_rootDir = root;
  g_workDir = g_rootDir + "/a/b";
  std::error_code ec;
  fs::create_directories(g_workDir, ec);
  if (ec || chdir(g_workDir.c_str()) != 0) std::abort();
  setenv("HOME", (g_rootDir + "/a").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (g_rootDir + "/a/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (g_rootDir + "/a/data").c_str(), 1);
  // Nothing the script does may reach the console: its input is empty.
  int devNull = open("/dev/null", O_RDONLY);
  if (devNull >= 0) dup2(devNull, 0), close(devNull);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kx::TKXVM vm;
  // One compiler for every input: StdLib stays in its cache.
  static kx::TKXCompiler compiler;
  static const bool show = std::getenv("KX_LIBFUZZ_SHOW") != nullptr;
  if (size > 4096) return 0;
  if (chdir(g_workDir.c_str()) != 0) std::abort();
  cleanWorkDir();
  Choices choices(data, size);
  const std::string source = Generator(choices).script();
  compiler.AttachMachine(&vm);
  compiler.SetOptions(kx::kOptLinkStdLib | kx::kOptCacheStdLib);
  const bool compiled = compiler.CompileText(source, "libfuzz.kxs") && !compiler.HasErrors();
  if (show) {
    std::fprintf(stderr, "%s", source.c_str());
    for (const kx::TKXErrorRec& e : compiler.Errors().items())
      std::fprintf(stderr, "compile error (%d,%d): %s\n", e.Line, e.Column, e.Message.c_str());
  }
  if (!compiled) return 0;
  try {
    vm.Link();
    kx::executeWithBudget(vm, 0, nullptr, 0, 200000);
  } catch (const kx::EKXVMError& e) {
    if (show) std::fprintf(stderr, "run-time error: %s\n", e.what());
  } catch (const kx::InstructionBudgetExhausted&) {
    if (show) std::fprintf(stderr, "budget exhausted\n");
  }
  // The end of the run freed the script's objects and its strings; clearing
  // the image gives back the rest.  What the machine heap still holds then
  // settles after the first inputs (the library's own lazily made state);
  // it must not grow from there.
  vm.Clear();
  const size_t objects = kx::classes::liveObjectCount(), inUse = kx::mem::bytesInUse();
  if (show) std::fprintf(stderr, "objects %zu, machine heap %zu bytes\n", objects, inUse);
  static size_t inputs = 0, settled = 0;
  if (++inputs == 32) settled = inUse;
  if (objects != 0 || (inputs > 32 && inUse > settled + kLeakSlack)) {
    std::fprintf(stderr, "leak: %zu objects and %zu heap bytes left after the run (%zu after the first inputs)\n",
                 objects, inUse, settled);
    std::abort();
  }
  return 0;
}
