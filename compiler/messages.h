// The compiler's message table: every diagnostic text, exactly as users see
// it (placeholders %s and %d are filled with kx::format).  Spelling is part of
// the interface: tools compare these texts.
#pragma once

namespace kx::msg {

// Hard errors: the compilation stops.
inline constexpr const char* TooLongSymbol = "Too long symbol";
// Shares its opening words with InternalError below, so a tool matching on that prefix catches
// this text, MatchesStackOverflow and the bare InternalError alike.
inline constexpr const char* TooManyRules = "Internal compiler error: Too many rules";
inline constexpr const char* MatchesStackOverflow = "Internal compiler error: Matches stack overflow";
inline constexpr const char* BadHeader = "Bad header of the module";
// One text covers both code size and data size, and it has no placeholder, so the user is not told
// which of the two ran out.
inline constexpr const char* OutOfMemory = "Out of virtual machine memory, program is too long or has too much data";
inline constexpr const char* TooManyStrings = "Too many strings";
inline constexpr const char* TooManyExternals = "Too many external functions";
// A one-character text. A tool comparing texts must match it exactly rather than searching for it,
// because a filled placeholder such as a file name may also contain '#'.
inline constexpr const char* StopMark = "#";
inline constexpr const char* TooManyErrors = "Too many errors";

// Parse level.
inline constexpr const char* SyntaxError = "Syntax error";
// Unlike MatchesStackOverflow above, this one carries no internal-error prefix and sits with the
// parse-level texts.
inline constexpr const char* StackOverflow = "Compiler stack overflow";
inline constexpr const char* MissingDo = "Missing 'do'";
inline constexpr const char* MissingThen = "Missing 'then'";
inline constexpr const char* MissingOf = "Missing 'of'";
// One text serves both loop directions, so the user is not told which keyword the for statement
// lacked.
inline constexpr const char* MissingTo = "Missing 'to' or 'downto'";
inline constexpr const char* MissingBecomes = "Expected operator ':='";
// Names the three kinds of operand that can start an expression term.
inline constexpr const char* MissingOperand = "Expected constant, variable or function";
inline constexpr const char* MissingTypeName = "Missing name of type";
inline constexpr const char* MissingIdent = "Expected identifier";
inline constexpr const char* MissingColon = "Missing ':' after identifier";
inline constexpr const char* MissingOpenParen = "Missing open bracket";
inline constexpr const char* MissingCloseParen = "Missing close bracket";
// Names the square bracket literally, while the parenthesis texts above say "bracket" in words.
inline constexpr const char* MissingCloseBracket = "Missing ']'";
inline constexpr const char* MissingEquals = "Expected operator '='";
inline constexpr const char* MissingFullStop = "Missing full stop";
// Names both tokens that can follow a list item: a comma continues the list and a close bracket
// ends it.
inline constexpr const char* MissingListEnd = "Missing comma or close bracket";
// Specific to array ranges, with '..' quoted as it is written in source.
inline constexpr const char* MissingDotDot = "Missing '..' in array range definition";
inline constexpr const char* MissingSemicolon = "Missing semicolon";
inline constexpr const char* MissingOperatorOrSemicolon = "Missing operator or semicolon";
inline constexpr const char* MissingUntil = "Expected 'until'";
// Names the only two words the text accepts after the body of a try block.
inline constexpr const char* MissingHandler = "Expected 'except' or 'finally'";
inline constexpr const char* MissingEnd = "Expected 'end'";
inline constexpr const char* BadMember = "Expected declaration of procedure or function";
// Lists the two directives this text accepts after a procedure header, so any further directive
// needs its own wording.
inline constexpr const char* MissingDirective = "Expected 'forward' or 'external' after header of procedure";

// Lexical.
inline constexpr const char* UnknownSymbol = "Unknown symbol: %s";
// None of the lexical texts carries a position in its wording. The line and column travel with the
// diagnostic, which the lexer supplies through tokenLine and tokenColumn as a PositionSource.
inline constexpr const char* OutOfNumbersRange = "Out of numbers range";
inline constexpr const char* BadCharacterCode = "Bad character code";
inline constexpr const char* UnterminatedString = "Unterminated string";
// Has one %s, the file name. The single quotes around it are part of the text, so callers pass the
// name unquoted.
inline constexpr const char* CannotOpenFile = "Cannot open file '%s'";
inline constexpr const char* RecursiveInclude = "Recursive include of file '%s'";
// Belongs with {$R name}. Its host hook onResourceFile is documented to take only an existing,
// resolved file.
inline constexpr const char* CannotFindResource = "Cannot find resource '%s'";

// Declarations.
inline constexpr const char* ProgramAsModule = "'%s' is a program and cannott be used as module";
// The %s lands between single quotes that the text itself supplies, as in most declaration texts
// here.
inline constexpr const char* UnknownIdentifier = "Unknown identifier '%s'";
inline constexpr const char* IdentifierUsed = "Identifier '%s' is already used";
inline constexpr const char* StdLibLinkError = "Error during linking standard libraries";
inline constexpr const char* ExpectedConstantAfterEquals = "Expected constant after '='";
inline constexpr const char* TypedConstsGlobal = "Typed constants must be defined as globals";
inline constexpr const char* ArrayRangeInteger = "Array range must be integer";
inline constexpr const char* BadArraySize = "Bad array size";
inline constexpr const char* RecordStringFields = "Record fields of type string are not supported";
inline constexpr const char* RecordDefinitionError = "Error in record definition";
inline constexpr const char* EnumDefinitionError = "Error in enumeration definition";
inline constexpr const char* ExpectedIntegerConstant = "Expected integer constant";
inline constexpr const char* NotTypeName = "Identifier '%s' is not a name of type";
inline constexpr const char* NotClassName = "Identifier '%s' is not a name of class";
inline constexpr const char* ProcedureExists = "Procedure '%s' already exists";
// The %s names the procedure. The text does not say which part of the header disagrees with the
// forward declaration.
inline constexpr const char* DifferentFromForward = "Definition of '%s' is different than forward declaration";
inline constexpr const char* MissingMethodDefinition = "Missing definition of method '%s'";
inline constexpr const char* ExpectedSimpleType = "Expected simple type";
// The only text written over two source lines. It is still a single literal, so it comes out as
// one line.
inline constexpr const char* DefaultNotAllowed =
    "Default values are not allowed for arrays, records and arguments passed by variable";
// Names the argument through %s, whereas ExpectedVariableArgument below identifies an argument by
// number.
inline constexpr const char* ExpectedDefaultValue = "Expected default value for argument '%s'";
inline constexpr const char* ExpectedValueOfType = "Expected value of type '%s'";

// Expressions and statements.
inline constexpr const char* CannotPerform = "Cannot perform the operation '%s %s %s'";
inline constexpr const char* ExpressionError = "Error in expression";
inline constexpr const char* DividingByZero = "Dividing by zero";
inline constexpr const char* ExpectedSimpleTypeValue = "Expected simple type value";
inline constexpr const char* LabelInExpression = "Cannot use label'%s' in expression";
inline constexpr const char* TypeInExpression = "Cannot use name of type '%s' in expression";
inline constexpr const char* ModuleInExpression = "Cannot use name of module '%s' in expression";
inline constexpr const char* NoObjectForField = "No valid object or record to access to field '%s'";
inline constexpr const char* MembersNotHere = "Object members cannot be used here";
// Takes two placeholders: the member name first, then the class name. UndefinedField follows the
// same order with a record name.
inline constexpr const char* UndefinedMember = "Undefined member '%s' of class '%s'";
inline constexpr const char* UndefinedField = "Undefined field '%s' of record '%s'";
inline constexpr const char* IndexingOnlyVariables = "Indexing operator can be used only for variables and typed constants";
inline constexpr const char* IndexingNonArray = "Cannot use indexing operator for non-array";
inline constexpr const char* TooManyIndexes = "Too many indexes";
inline constexpr const char* OutOfArrayRange = "Out of array range";
inline constexpr const char* NotVariable = "Identifier '%s' is not a variable";
inline constexpr const char* NotArrayVariable = "Identifier '%s' is not a variable of array type";
inline constexpr const char* NotProcedure = "Identifier '%s' is not a procedure or function";
inline constexpr const char* NotLabel = "Identifier '%s' is not a label";
inline constexpr const char* CannotAddress = "Cannot use operator '@' for identifier '%s'";
inline constexpr const char* ExpectedIntegerValue = "Expected integer value";
inline constexpr const char* ExpectedIntegerVariable = "Expected integer variable";
inline constexpr const char* ExpectedBooleanValue = "Expected boolean value";
inline constexpr const char* ExpectedOrdinalValue = "Expected ordinal value";
inline constexpr const char* ExpectedOrdinalConstant = "Expected ordinal constant";
inline constexpr const char* ExpectedOrdinalVariable = "Expected ordinal variable";
inline constexpr const char* LoopCounterInteger = "Loop counter must be an integer value";
inline constexpr const char* AssignToConstant = "Cannot asign a value to constant";
inline constexpr const char* ConstantAsVar = "Cannot pass a constant as a var argument";
inline constexpr const char* AssignToProcedure = "Cannot assign a value to procedure or function";
inline constexpr const char* AssignToNonVariable = "Cannot assign a value to non-variable";
// The value's type comes first and the variable's type second, the same order as ConvertTypes
// below.
inline constexpr const char* AssignTypes = "Cannot assign a value of type '%s' to variable of type '%s'";
inline constexpr const char* ConvertTypes = "Cannot convert a value of type '%s' to type '%s'";
inline constexpr const char* FormatForType = "Format string '%s' cannot be used for value of type '%s'";
// The expected type comes first, then the name of the routine being called.
inline constexpr const char* ExpectedArgumentType = "Expected argument of type '%s' in call of '%s'";
// The only %d in the table. It is filled with a number and followed by a %s naming the call.
inline constexpr const char* ExpectedVariableArgument = "Expected variable for argument %d in call '%s'";
inline constexpr const char* ArgumentCount = "Improper number of arguments of function '%s'";
// One text serves several statements: the %s carries the statement's word, and OnlyInProcedures
// works the same way.
inline constexpr const char* OnlyInLoops = "Statement '%s' can be used only in loops";
inline constexpr const char* OnlyInProcedures = "Statement '%s' can be used only in procedures or functions";
// Both goto texts name the target label, not where the goto stands. That position comes with the
// diagnostic.
inline constexpr const char* GotoIntoTry = "Cannot jump into 'try..end' block to label '%s'";
inline constexpr const char* GotoOutOfProcedure = "Cannot jump out of procedure or function to label '%s'";

// Driver.
inline constexpr const char* VmNotAssigned = "%s: Virtual machine is not assigned";
// Has no placeholder and no detail. The more specific internal texts above start with the same
// words.
inline constexpr const char* InternalError = "Internal compiler error";

// Warnings.
inline constexpr const char* VariableNeverUsed = "Variable '%s' is never used";
// Most warnings name one identifier through a quoted %s. GotoNotRecommended and BreakInTry have no
// placeholder.
inline constexpr const char* ProcedureNeverUsed = "Procedure '%s' is never used";
inline constexpr const char* MaybeUndefined = "Value of variable '%s' may be undefined";
inline constexpr const char* MaybeNotCreated = "Object '%s' may be not created";
inline constexpr const char* GotoNotRecommended = "Using 'goto' is not recommended";
// Covers both break and continue with one text, so nothing in it says which of the two was found.
inline constexpr const char* BreakInTry = "Using 'break' and 'continue' in 'try..end' block is not recommended";

}  // namespace kx::msg
