// Conversions of Variants, shared by the Variant functions, the array
// library (SetArrayItem) and the class library.
#pragma once

#include <cstdint>
#include <string>

#include "vm/address_space.h"
#include "vm/value_types.h"

namespace kx::runtime {

// The text of a Variant (the conversion to code 4).
std::string variantText(const Variant& v);

// The payload of v converted to target code t (not 4); raises EConvertError
// (empty message) when there is no conversion, or the parser's error for a
// text that does not parse.
uint64_t variantPayload(const Variant& v, int32_t t);

// Converts v to code t and stores it at dest: a string variable for t 4
// (counted assignment), 8 bytes for Real and TDateTime, else width bytes
// (4 for a machine cell; 1 or 2 for elements of byte or word arrays).
void storeVariant(const Variant& v, int32_t t, Addr dest, int width = 4);

// A text that stays valid until the outermost run ends; returns its address.
Addr runText(std::string_view text);

// The class library answers the text of an object (ToString with an empty
// argument); without it an object has no text.
using ObjectText = std::string (*)(uint32_t object);
void setObjectText(ObjectText fn);

}  // namespace kx::runtime
