// The little a library class needs of a string list to fill one: CStrings
// implements it, and the registry (key and value names) and regular
// expressions (Split) fill any object that does.
#pragma once

#include <string_view>

namespace kx::classes {

class CObject;

class TextList {
 public:
  virtual void clearTexts() = 0;
  virtual void appendText(std::string_view text) = 0;

 protected:
  ~TextList() = default;
};

// The list behind a script object: nullptr for nil; a live object that is
// not a list raises EAccessViolation like any object of the wrong class.
TextList* textListOf(CObject* object);

}  // namespace kx::classes
