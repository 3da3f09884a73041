// CSearchRec: the state and current entry of one directory search.
//
// The file-search functions of the runtime library create the object and
// drive it through findFirst and findNext; scripts read the current entry.
// Masks use * and ? in their last path element and match without regard to
// ASCII case; "*.*" matches every name.  Attribute bits: read-only 1 (no
// write permission for the owner), hidden 2 (a name that begins with a
// point), directory 16, archive 32 (every regular file).  As on the
// original platform, ordinary files are always reported; hidden entries and
// directories only when the filter asks for them.
#pragma once

#include <dirent.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "classes/object_model.h"

namespace kx::classes {

namespace file_attr {
inline constexpr int32_t kReadOnly = 0x01;
inline constexpr int32_t kHidden = 0x02;
inline constexpr int32_t kSysFile = 0x04;
inline constexpr int32_t kVolumeId = 0x08;
inline constexpr int32_t kDirectory = 0x10;
inline constexpr int32_t kArchive = 0x20;
}  // namespace file_attr

// Whether name matches a mask of * and ? (ASCII case ignored).
bool maskMatches(std::string_view mask, std::string_view name);

class CSearchRec : public CObject {
  KX_SCRIPT_CLASS(CSearchRec, CObject)
 public:
  CSearchRec() = default;

  // Starts a search for the mask path with the attribute filter; true when a
  // first entry was found.  An earlier search of this object ends first.
  bool findFirst(std::string_view path, int32_t attr);
  bool findNext();
  void close();  // ends the search; the last entry stays readable

  const std::string& name() const noexcept { return name_; }
  int64_t size() const noexcept { return size_; }
  int32_t attr() const noexcept { return attr_; }
  double time() const noexcept { return time_; }  // local date-time of the last change

 protected:
  ~CSearchRec() override { close(); }

 private:
  DIR* dir_ = nullptr;
  std::string directory_, mask_;
  int32_t filter_ = 0;
  std::string name_;
  int64_t size_ = 0;
  int32_t attr_ = 0;
  double time_ = 0;
};

void registerSearchRecClass();

}  // namespace kx::classes
