// Declaration texts of identifiers, by kind.
#include "compiler/declaration_text.h"

#include "vm/machine.h"

namespace kx {

namespace {

// Builds the one-line declaration texts of identifiers. DeclarationText switches on the
// identifier's kind and composes the text from its descriptor, name and owner. For procedure-like
// kinds it calls ParameterText, and for record and union types it calls FieldText. Both list
// builders walk ParamNames and ParamTypes in step, up to the shorter of the two, and merge runs of
// neighbours with equal type text (and, for parameters, equal mode) into one group. ModePrefix
// gives the mode word, and IsEmptyArrayDefault decides when a default is shown as "[]".
std::string_view ModePrefix(uint8_t mode) {
  switch (mode) {
    case pmConst: return "const ";
    case pmVar: return "var ";
    default: return "";
  }
}

// True for an open-array parameter or a TArray record without dimensions; the default of such a
// parameter is an empty array and prints as "[]" rather than through ValueText.
bool IsEmptyArrayDefault(const TValueDesc& param) {
  return param.OpenArray ||
         (param.BaseType == btRecord && param.DimCount == 0 && sameName(TextOf(param.TypeName), "TArray"));
}

// " f1, f2: T; g: U; " for the fields of a record or union.
std::string FieldText(const TKXIdentifier& type) {
  std::string text;
  size_t n = std::min(type.ParamNames.size(), type.ParamTypes.size());
  for (size_t i = 0; i < n;) {
    std::string typeText = TypeText(type.ParamTypes[i]);
    size_t j = i;
    // j starts at i, so the first field always joins its own group; fields a, b: Integer and c:
    // Real give "a, b: Integer; c: Real; ".
    for (; j < n && TypeText(type.ParamTypes[j]) == typeText; ++j) {
      if (j > i) text += ", ";
      text += type.ParamNames[j];
    }
    text += ": " + typeText + "; ";
    i = j;
  }
  return text;
}

}  // namespace

std::string ParameterText(const TKXIdentifier& id) {
  std::string text;
  size_t n = std::min(id.ParamNames.size(), id.ParamTypes.size());
  for (size_t i = 0; i < n;) {
    const TValueDesc& first = id.ParamTypes[i];
    std::string typeText = TypeText(first);
    const TValueDesc* def = id.DefaultOf(i);
    size_t j = i + 1;
    // A parameter with a default stands alone (j stays i + 1); otherwise the group grows while the
    // next parameter has no default, the same mode and the same type text.
    if (!def)
      while (j < n && !id.DefaultOf(j) && id.ParamTypes[j].Access == first.Access &&
             TypeText(id.ParamTypes[j]) == typeText)
        ++j;
    if (i > 0) text += "; ";
    text += ModePrefix(first.Access);
    for (size_t k = i; k < j; ++k) {
      if (k > i) text += ", ";
      text += id.ParamNames[k];
    }
    text += ": " + typeText;
    // E.g. const S: string = 'x' followed by a group gives "const S: string = 'x'; " and then the
    // next group; an open-array default shows "= []".
    if (def) text += " = " + (IsEmptyArrayDefault(first) ? std::string("[]") : ValueText(*def));
    i = j;
  }
  return text;
}

std::string DeclarationText(const TKXIdentifier& id) {
  const TValueDesc& d = id.Desc;
  switch (id.Kind) {
    case ikModule:
      return "unit " + id.Name;
    case ikType: {
      std::string text = "type " + id.Name + " = " + BaseText(d);
      // An object type shows its parent, kept in Owner, in parentheses.
      if (d.BaseType == btObject && d.DimCount == 0 && !id.Owner.empty()) text += "(" + id.Owner + ")";
      if (d.IsRecordLike() && d.DimCount == 0) {
        // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on the chained form.
        text += ' ';
        text += FieldText(id);
        text += "end";
      }
      return text;
    }
    case ikProcType:
    case ikProcedure:
    case ikExternal:
    case ikExternalMethod:
    case ikForward: {
      std::string params = ParameterText(id);
      std::string name(id.ShortName());
      if (id.Kind == ikProcType) {
        // Only the result's base type is kept for a procedural type; its
        // TypeName is the type's own name.
        std::string text = "type " + TypeText(d) + " = ";
        if (d.BaseType == btVoid) return text + "procedure (" + params + ")";
        return text + "function (" + params + "): " + std::string(BaseTypeName(d.BaseType));
      }
      // The checks run in this order: the constructor flag, the destructor flag, a void non-array
      // result (procedure), a variable-access result (property), and otherwise function.
      if (id.MethodFlags & mfConstructor) return "constructor " + name + "(" + params + "): " + TypeText(d);
      if (id.MethodFlags & mfDestructor) return "destructor " + name;
      if (d.BaseType == btVoid && d.DimCount == 0) return "procedure " + name + "(" + params + ")";
      if (d.Access == acVariable) return "property " + name + "(" + params + "): " + TypeText(d);
      return "function " + name + "(" + params + "): " + TypeText(d);
    }
    case ikLocalVar:
    case ikGlobalVar:
    case ikGlobalString:
    case ikLocalString:
    case ikArgument:
    case ikRefArgument: {
      // For the two argument kinds, Access is also compared with the passing mode pmConst, so a
      // const parameter prints with "const" as well.
      bool readOnly = d.Access == acReadOnly ||
                      ((id.Kind == ikArgument || id.Kind == ikRefArgument) && d.Access == pmConst);
      return std::string(readOnly ? "const " : "") + id.Name + ": " + TypeText(d);
    }
    case ikConstant:
      return "const " + id.Name + " = " + ValueText(d);
    case ikLabel:
      return "label " + id.Name;
    default:
      return id.Name;
  }
}

}  // namespace kx
