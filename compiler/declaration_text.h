// The one-line declaration of an identifier as the development environment
// shows it in hints, the identifier dialog and parameter tooltips, e.g.
// "function Pos(const Sub: string; S: string): Integer".
#pragma once

#include <string>

#include "compiler/symbols.h"

namespace kx {

std::string DeclarationText(const TKXIdentifier& identifier);

// The parameter list of a procedure-like identifier, without parentheses:
// "; "-separated groups; a group is a run of consecutive parameters of the
// same mode and type text ("var a, b: Integer"); a parameter with a default
// value stands alone and ends with " = " and the value ("= []" for a TArray
// or open-array parameter).
std::string ParameterText(const TKXIdentifier& identifier);

}  // namespace kx
