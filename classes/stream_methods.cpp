// The published methods of CStream, CMemoryStream and CFileStream.
#include "classes/class_builder.h"
#include "classes/cstream.h"

namespace kx::classes {
namespace {

using runtime::Str;

// The span a Read or Write may touch: Count bytes of Buffer, checked whole
// before any byte moves.  Count 2147483647 stands for Buffer's whole Size.
size_t bufferSpan(const TSafePointer& buffer, int32_t& count) {
  // Count is taken by reference, so Read and Write carry the resolved count forward; on a 100-byte
  // Buffer, 2147483647 becomes 100.
  if (count == INT32_MAX) count = buffer.Size;
  // A zero or negative Count yields 0, so Read and Write return 0 without calling the stream at
  // all.
  if (count <= 0) return 0;
  // The range error comes before the memory check and any transfer; with Size 10, Count 11 raises
  // while Count 10 passes.
  if (buffer.Size < count) throw ERangeError("");
  mem::check(buffer.Ptr, size_t(count));
  return size_t(count);
}

int32_t Read(TSafePointer buffer, int32_t count, CStream& self) {
  size_t n = bufferSpan(buffer, count);
  // The byte count the stream reports is narrowed to int32_t for the script.
  return n ? int32_t(self.read(mem::bytes(buffer.Ptr, n), n)) : 0;
}

int32_t Write(TSafePointer buffer, int32_t count, CStream& self) {
  size_t n = bufferSpan(buffer, count);
  return n ? int32_t(self.write(mem::bytes(buffer.Ptr, n), n)) : 0;
}

int32_t ReadByte(CStream& self) { return self.readU8(); }
int32_t ReadWord(CStream& self) { return self.readU16(); }
int32_t ReadInt(CStream& self) { return self.readI32(); }
double ReadFloat(CStream& self) { return self.readF64(); }
String ReadStr(CStream& self) { return String(self.readString()); }
// Only the low bits are kept, so WriteByte(300) writes 44 and WriteWord(70000) writes 4464.
void WriteByte(int32_t v, CStream& self) { self.writeU8(uint8_t(v)); }
void WriteWord(int32_t v, CStream& self) { self.writeU16(uint16_t(v)); }
void WriteInt(int32_t v, CStream& self) { self.writeI32(v); }
void WriteFloat(double v, CStream& self) { self.writeF64(v); }
void WriteStr(Str s, CStream& self) { self.writeString(s.view()); }

int32_t Seek(int32_t offset, int32_t origin, CStream& self) {
  // Only origins 0, 1 and 2 are passed on as a SeekOrigin; any other value answers -1 without
  // calling seek.
  if (origin < 0 || origin > 2) return -1;  // the position stays
  return int32_t(self.seek(offset, SeekOrigin(origin)));
}

// The copied count, like the size and position below, is narrowed to int32_t.
int32_t CopyFrom(CStream& source, int32_t count, CStream& self) { return int32_t(self.copyFrom(source, count)); }
int32_t GetSize(CStream& self) { return int32_t(self.size()); }
void SetSize(int32_t size, CStream& self) { self.setSize(size); }
int32_t GetPosition(CStream& self) { return int32_t(self.position()); }
void SetPosition(int32_t pos, CStream& self) { self.setPosition(pos); }

void Clear(CMemoryStream& self) { self.clear(); }
void LoadFromFile(Str fileName, CMemoryStream& self) { self.loadFromFile(std::string(fileName.view())); }
void LoadFromStream(CStream& source, CMemoryStream& self) { self.loadFromStream(source); }

// The NoObject parameter marks a call made without an object; it is published as __Create and
// allocates the stream with new.
CFileStream* CreateFileStream(Str fileName, int32_t mode, NoObject) {
  return new CFileStream(std::string(fileName.view()), mode);
}

}  // namespace

void registerStreamClasses() {
  auto s = publishClass<CStream>();
  s.method<&Read>("Read").method<&Write>("Write");
  s.method<&ReadByte>("ReadByte").method<&ReadWord>("ReadWord").method<&ReadInt>("ReadInt");
  s.method<&ReadFloat>("ReadFloat").method<&ReadStr>("ReadStr");
  s.method<&WriteByte>("WriteByte").method<&WriteWord>("WriteWord").method<&WriteInt>("WriteInt");
  s.method<&WriteFloat>("WriteFloat").method<&WriteStr>("WriteStr");
  s.method<&Seek>("Seek").method<&CopyFrom>("CopyFrom");
  s.method<&GetSize>("GetSize").method<&SetSize>("SetSize");
  s.method<&GetPosition>("GetPosition").method<&SetPosition>("SetPosition");

  auto m = publishClass<CMemoryStream>();
  // CMemoryStream is published with a parameterless constructor, while CFileStream is made only
  // through __Create with a file name and mode.
  m.constructor<>();
  m.method<&Clear>("Clear").method<&LoadFromFile>("LoadFromFile").method<&LoadFromStream>("LoadFromStream");

  auto f = publishClass<CFileStream>();
  f.method<&CreateFileStream>("__Create");
}

}  // namespace kx::classes
