/* The grammar of the script language.
 *
 * Bison only builds the LALR(1) automaton from this file: the build runs
 * `bison --xml` and compiler/tablegen turns the automaton into the C++ tables
 * that the parse driver (compiler/parser.cpp) reads.  No bison-generated code
 * is compiled.
 *
 * Actions.  Every action block holds words, never code:
 *   - a CamelCase word names the semantic action of the rule; it becomes an
 *     id of kx::grammar::Action and is handed to ParserSemantics::onReduce.
 *     A block in the middle of a rule is a mid-rule action: it runs when the
 *     symbols before it have been recognised and sees only them.
 *   - lower-case words are parse-level operations run by the driver itself,
 *     also when no semantics are attached (syntax check):
 *       reset        the recovery countdown drops to 0 (separators and the
 *                    error productions that resynchronise)
 *       pushback     the keyword that ends the rule goes back into the input
 *                    to be scanned again (the enclosing rule then reports it)
 *       missing      the pseudo-token of the rule records its message and
 *                    the parser recovers (see the table in parser.cpp)
 *       missing_stmt the same, with the message used between statements
 * Rules without a semantic action pass on the value of their last symbol.
 * An action reads the values of its rule by the symbols' names
 * (kx::grammar::pos); Expression[limit] names a symbol that repeats or whose
 * plain name says too little, { Action }[name] the value of a mid-rule point.
 *
 * Pseudo-tokens (Missing*, BadHeader, BadMember) are never returned by the
 * lexer: the driver tries them, in the order declared below, when the real
 * lookahead has no action.
 */

%define lr.default-reduction consistent
%expect 1

/* Identifiers and literals. */
%token IDENT INTCONST REALCONST CHARCONST STRCONST BOOLCONST

/* Keywords; `pascal` is scanned as EXTERNAL. */
%token ADDR AND ARRAY AS BEGIN BREAK CASE CONST CONSTRUCTOR CONTINUE DEC
%token DESTRUCTOR DIV DO DOWNTO ELSE END EXCEPT EXIT EXTERNAL FINALLY FOR
%token FORWARD FUNCTION GOTO HALT HIGH IF IN INC IMPLEMENTATION INTERFACE IS
%token LABEL LENGTH LOW MOD NIL NOT OBJECT OF OR PROCEDURE PROGRAM PROPERTY
%token RAISE RECORD REPEAT SET SIZEOF SHL SHR STDCALL STR THEN TO TRY TYPE
%token UNION UNIT UNTIL USES VAL VAR WHILE XOR

/* Symbols:  ( ) * + , - . / : ; < = > ? @ [ ]  ..  ...  := <= <> >= ++ -- += -= */
%token LPAREN RPAREN STAR PLUS COMMA MINUS DOT SLASH COLON SEMI LT EQ GT
%token QUESTION AT LBRACKET RBRACKET DOTDOT ELLIPSIS ASSIGN LE NE GE INCR
%token DECR PLUSEQ MINUSEQ

/* Pseudo-tokens, in the order the driver tries them. */
%token MissingDo MissingThen MissingOf MissingTo MissingBecomes MissingOperand
%token MissingTypeName MissingIdent MissingColon MissingOpenParen
%token MissingCloseParen MissingCloseBracket MissingEquals MissingFullStop
%token MissingListEnd MissingDotDot MissingSemicolon MissingUntil
%token MissingHandler MissingEnd BadHeader BadMember MissingDirective

%start Goal

%%

/* ---- Punctuation that the driver may insert ---------------------------- */

DoKw:          DO | MissingDo { missing } ;
EndKw:         END | MissingEnd { missing } ;
OfKw:          OF | MissingOf { missing } ;
ThenKw:        THEN | MissingThen { missing } ;
UntilKw:       UNTIL | MissingUntil { missing } ;
Semicolon:     SEMI { reset } | MissingSemicolon { missing } ;
StmtSeparator: SEMI { reset StatementSeparator } | MissingSemicolon { missing_stmt } ;
Comma:         COMMA { reset } ;
Colon:         COLON | MissingColon { missing } ;
OpenParen:     LPAREN | MissingOpenParen { missing } ;
CloseParen:    RPAREN | MissingCloseParen { missing } ;
ListEnd:       RPAREN | MissingListEnd { missing } ;
CloseBracket:  RBRACKET | MissingCloseBracket { missing } ;
Equals:        EQ | MissingEquals { missing } ;
Becomes:       ASSIGN | MissingBecomes { missing } ;
DotDot:        DOTDOT | MissingDotDot { missing } ;
FullStop:      DOT | MissingFullStop { missing } ;
Direction:     TO { DirectionTo } | DOWNTO { DirectionDownto } | MissingTo { missing } ;
Identifier:    IDENT | MissingIdent { missing } ;

/* ---- Modules -------------------------------------------------------------- */

Goal: Program | Unit | BadHeader { missing } ;

Program: ProgramHeaderOpt UsesOpt Declarations { MainBlockStart }
         CompoundStatement FullStop { ProgramEnd } ;

ProgramHeaderOpt: %empty { NoProgramHeader }
                | PROGRAM Identifier Semicolon { ProgramHeader } ;

Unit: UNIT Identifier Semicolon { UnitHeader }
      InterfacePart ImplementationOpt EndKw FullStop { UnitEnd } ;

InterfacePart: InterfaceKwOpt UsesOpt Declarations { InterfaceEnd } ;
InterfaceKwOpt: %empty | INTERFACE ;
ImplementationOpt: %empty
                 | IMPLEMENTATION { ImplementationStart } UsesOpt Declarations ;

UsesOpt: %empty { NoUses } | UsesClause ;
UsesClause: USES UsedModuleList Semicolon { UsesEnd }
          | USES error SEMI { reset } ;
UsedModuleList: UsedModule | UsedModuleList Comma UsedModule ;
UsedModule: Identifier { UseModule }
          | Identifier IN STRCONST { UseModuleIn } ;

/* ---- Declarations ---------------------------------------------------------- */

Declarations: %empty | Declarations Declaration ;
Declaration: TypeSection | LabelSection | ConstSection | VarSection | ProcDeclaration ;

TypeSection: TYPE TypeItem | TypeSection TypeItem ;
TypeItem: TypeDecl | error SEMI { reset } ;
TypeDeclHead: Identifier Equals { TypeDeclHead } ;
TypeDecl: TypeDeclHead TypeSpec Semicolon { TypeAlias }
        | TypeDeclHead OBJECT { ClassStart } ClassBody Semicolon { ClassEnd }
        | TypeDeclHead FUNCTION FormalParamsOpt Colon TypeSpec Semicolon { FunctionType }
        | TypeDeclHead PROCEDURE FormalParamsOpt Semicolon { ProcedureType }
        | TypeDeclHead RECORD { RecordStart } FieldList END Semicolon { RecordEnd }
        | TypeDeclHead UNION { UnionStart } FieldList END Semicolon { UnionEnd }
        | TypeDeclHead LPAREN { EnumStart } EnumList CloseParen Semicolon { EnumEnd }
        | TypeDeclHead SET OfKw OpenParen { SetStart } EnumList CloseParen Semicolon { SetEnd } ;

TypeSpec: Identifier { NamedType }
        | ARRAY LBRACKET RangeList CloseBracket OfKw TypeSpec { ArrayType }
        | MissingTypeName { missing } ;
RangeList: Range { RangeFirst } | RangeList Comma Range { RangeNext } ;
Range: Expression[low] DotDot Expression[high] { RangeBounds } | Expression { RangeCount } ;

FieldList: FieldDeclOpt | FieldList Semicolon FieldDeclOpt ;
FieldDeclOpt: %empty | IdentList Colon TypeSpec { FieldDecl } ;

EnumList: EnumMember | EnumList Comma EnumMember | EnumList Comma ELLIPSIS { EnumGap } ;
EnumMember: Identifier { EnumMember } | Identifier EQ Expression { EnumMemberValue } ;

ClassBody: %empty { ForwardClass }
         | END { EmptyClass }
         | ClassParentOpt ClassModuleOpt MemberDecls EndKw
         | error END { reset } ;
ClassParentOpt: %empty | LPAREN Identifier CloseParen { ClassParent } ;
ClassModuleOpt: %empty | IN STRCONST { ClassModule } ;
MemberDecls: MemberDecl | MemberDecls MemberDecl ;
MemberDecl: ProcHeader Semicolon MemberBinding { MethodDecl }
          | CONSTRUCTOR Identifier FormalParamsOpt Semicolon MemberBinding { ConstructorDecl }
          | DESTRUCTOR Identifier Semicolon MemberBinding { DestructorDecl }
          | PROPERTY Identifier FormalParamsOpt Colon TypeSpec Semicolon MemberBinding { PropertyDecl }
          | BadMember { missing } ;
MemberBinding: %empty { NoBinding }
             | EXTERNAL Identifier Semicolon { BindingName }
             | EXTERNAL Identifier[className] DOT Identifier[memberName] Semicolon { BindingQualified } ;

LabelSection: LABEL IdentList Semicolon { LabelDecl } | LABEL error SEMI { reset } ;
IdentList: Identifier { IdentFirst } | IdentList Comma Identifier { IdentNext } ;

ConstSection: CONST ConstItem | ConstSection ConstItem ;
ConstItem: ConstDecl | error SEMI { reset } ;
ConstDecl: Identifier Equals Expression Semicolon { ConstDecl }
         | Identifier COLON TypeSpec Equals { TypedConstStart }[started] ConstValue Semicolon { TypedConstEnd } ;
ConstValue: Expression { ConstValue }
          | LBRACKET { ConstArrayStart } ConstValueList CloseBracket { ConstArrayEnd } ;
ConstValueList: ConstValue | ConstValueList Comma ConstValue ;

VarSection: VAR VarItem | VarSection VarItem ;
VarItem: VarDecl | error SEMI { reset } ;
VarDecl: IdentList Colon TypeSpec Semicolon { VarDecl } ;

ProcDeclaration: ProcHead ProcBody Semicolon { ProcEnd }
               | ProcHead MissingDirective { missing ProcEnd } ;
ProcHead: ProcHeader Semicolon { ProcHeaderDone } ;
ProcHeader: FUNCTION Identifier FormalParamsOpt Colon TypeSpec { FunctionHeader }
          | PROCEDURE Identifier FormalParamsOpt { ProcedureHeader } ;
FormalParamsOpt: %empty { NoParams } | FormalParams ;
FormalParams: LPAREN ParamList CloseParen { Params }
            | LPAREN error RPAREN { reset } ;
ParamList: %empty | ParamGroups ;
ParamGroups: ParamGroup | ParamGroups Semicolon ParamGroup ;
ParamGroup: PassMode IdentList Colon TypeSpec DefaultOpt { ParamGroup }
          | PassMode IdentList Colon ARRAY OfKw TypeSpec DefaultOpt { OpenArrayParamGroup } ;
DefaultOpt: %empty { NoDefault } | Equals { DefaultStart } Argument { DefaultValue } ;
PassMode: %empty { ByValue } | VAR { ByVar } | CONST { ByConst } ;

ProcBody: LocalDeclarations { BodyStart } CompoundStatement { BodyEnd }
        | FORWARD { Forward }
        | EXTERNAL ExternalSpec { External }
        | STDCALL ExternalSpec { Stdcall } ;
LocalDeclarations: %empty | LocalDeclarations LocalDeclaration ;
LocalDeclaration: LabelSection | ConstSection | VarSection ;
ExternalSpec: %empty { NoExternalName }
            | ExternalName { ExternalNamed }
            | ExternalName IN STRCONST { ExternalNamedIn }
            | IN STRCONST { ExternalIn } ;
ExternalName: IDENT | STRCONST ;

/* ---- Statements ------------------------------------------------------------ */

CompoundStatement: BEGIN Block EndKw ;

Block: StatementSeq
     | StatementSeq EXCEPT { pushback }
     | StatementSeq FINALLY { pushback }
     | StatementSeq UNTIL { pushback }
     | error END { reset pushback } ;
RepeatBody: StatementSeq
          | StatementSeq EXCEPT { pushback }
          | StatementSeq FINALLY { pushback }
          | StatementSeq END { pushback } ;
TryBody: StatementSeq
       | StatementSeq UNTIL { pushback }
       | StatementSeq END { pushback }
       | error EXCEPT { reset pushback }
       | error FINALLY { reset pushback } ;

StatementSeq: StatementItem | StatementSeq StmtSeparator StatementItem ;
StatementItem: LabeledStatement | ErrorSemi LabeledStatement ;
ErrorSemi: error SEMI { reset } ;
LabeledStatement: Statement | Identifier COLON { LabelHere } Statement ;

Statement: %empty
         | Assignment
         | CallStatement
         | CompoundStatement
         | TryStatement
         | GOTO Identifier { Goto }
         | IfStatement
         | CaseStatement
         | RepeatStatement
         | WhileStatement
         | ForStatement
         | BREAK { Break }
         | CONTINUE { Continue }
         | EXIT { Exit }
         | HALT { Halt }
         | HALT LPAREN Expression CloseParen { HaltCode }
         | RAISE { Reraise }
         | RAISE Expression { Raise }
         | INC OpenParen VariableRef CloseParen { Inc }
         | DEC OpenParen VariableRef CloseParen { Dec }
         | VariableRef INCR { Increment }
         | VariableRef DECR { Decrement }
         | INC OpenParen VariableRef Comma Expression CloseParen { IncBy }
         | DEC OpenParen VariableRef Comma Expression CloseParen { DecBy }
         | VariableRef PLUSEQ Expression { AddAssign }
         | VariableRef MINUSEQ Expression { SubtractAssign } ;

Assignment: NameRef[target] Becomes { AssignTarget } Argument[value] { AssignName }
          | IndexedName[target] Becomes { AssignTarget } Argument[value] { AssignIndexed }
          | MemberRef[target] IndexList[suffix] Becomes { AssignTarget } Argument[value] { AssignMemberIndexed }
          | MemberRef[target] CallArgsOpt[suffix] Becomes { AssignTarget } Argument[value] { AssignMember } ;
CallStatement: NameRef[callee] CallArgsOpt { CallName }
             | MemberRef[callee] CallArgsOpt { CallMember } ;

TryStatement: TRY { TryStart } TryBody TryHandler EndKw { TryEnd } ;
TryHandler: EXCEPT { ExceptStart } Block { ExceptEnd }
          | FINALLY { FinallyStart } Block { FinallyEnd }
          | MissingHandler { missing } ;

IfStatement: IfThen { IfEnd }
           | IfThen ELSE { IfElse } Statement { IfElseEnd } ;
IfThen: IF Expression { IfCondition } ThenKw Statement ;

CaseStatement: CASE Expression { CaseSelector } OfKw CaseBranches CaseElseOpt EndKw { CaseEnd } ;
CaseElseOpt: %empty | ELSE { CaseElse } Block ;
CaseBranches: CaseBranchItem | CaseBranches Semicolon CaseBranchItem ;
CaseBranchItem: CaseBranchOpt | ErrorSemi CaseBranchOpt ;
CaseBranchOpt: %empty | CaseLabels Colon { CaseBranchStart } Statement { CaseBranchEnd } ;
CaseLabels: CaseLabel | CaseLabels Comma CaseLabel ;
CaseLabel: Expression { CaseValue } | Expression[low] DOTDOT Expression[high] { CaseRange } ;

RepeatStatement: REPEAT { RepeatStart } RepeatBody UntilKw { RepeatCondition } Expression { RepeatEnd } ;
WhileStatement: WHILE { WhileStart } Expression { WhileCondition } DoKw Statement { WhileEnd } ;
ForStatement: FOR NameRef { ForVariable } Becomes Expression[start] { ForInit } Direction Expression[limit] { ForLimit }
              DoKw Statement { ForEnd } ;

/* ---- Expressions ----------------------------------------------------------- */

Expression: Relation
          | Relation[condition] QUESTION { ConditionalTrue }[jumpElse] Relation[whenTrue] Colon
            { ConditionalFalse }[jumpEnd] Relation[whenFalse] { ConditionalEnd } ;
Relation: SimpleExpr | SimpleExpr[left] RelOp[op] { CompareLeft }[mark] SimpleExpr[right] { Compare } ;
RelOp: EQ { OpEqual } | NE { OpNotEqual } | GT { OpGreater } | LT { OpLess }
     | GE { OpGreaterEqual } | LE { OpLessEqual } ;
SimpleExpr: Term
          | Sign Term { Negate }
          | SimpleExpr[left] AddOp[op] { AddLeft }[mark] Term[right] { AddRight } ;
AddOp: PLUS { OpAdd } | MINUS { OpSubtract } | OR { OpOr } | XOR { OpXor } ;
Sign: PLUS { OpAdd } | MINUS { OpSubtract } ;
Term: Factor | Term[left] MulOp[op] { MulLeft }[mark] Factor[right] { MulRight } ;
MulOp: STAR { OpMultiply } | SLASH { OpDivide } | DIV { OpDiv } | MOD { OpMod }
     | SHL { OpShl } | SHR { OpShr } | AND { OpAnd } ;

Factor: INTCONST { IntegerConstant }
      | REALCONST { RealConstant }
      | BOOLCONST { BooleanConstant }
      | StringConst { StringConstant }
      | NIL { NilConstant }
      | LPAREN Expression CloseParen { Parenthesized }
      | NOT Factor { Not }
      | VarValue { ValueOf }
      | AT Identifier { AddressOf }
      | ADDR OpenParen Identifier CloseParen { AddrFunction }
      | LENGTH OpenParen Expression CloseParen { Length }
      | SIZEOF OpenParen Identifier CloseParen { SizeOf }
      | HIGH OpenParen Identifier CloseParen { High }
      | LOW OpenParen Identifier CloseParen { Low }
      | HIGH OpenParen Identifier Comma Expression CloseParen { HighOfDimension }
      | LOW OpenParen Identifier Comma Expression CloseParen { LowOfDimension }
      | STR OpenParen Expression CloseParen { Str }
      | STR OpenParen Expression Comma FormatString CloseParen { StrFormatted }
      | VAL OpenParen Expression CloseParen { Val }
      | MissingOperand { missing } ;
StringConst: StringPiece { StringFirst } | StringConst StringPiece { StringNext } ;
StringPiece: STRCONST | CHARCONST ;
FormatString: STRCONST | CHARCONST ;

VarValue: Designator | MemberRef IndexList { MemberIndexed } ;
Designator: NameRef[designator] { NameDesignator }
          | MemberRef[designator] CallArgs { CallMemberDesignator }
          | MemberRef[designator] { MemberDesignator }
          | Designator DOT AS LPAREN Identifier[className] CloseParen { DotAs }
          | Designator DOT IS LPAREN Identifier[className] CloseParen { DotIs }
          | Designator AS Identifier[className] { As }
          | Designator IS Identifier[className] { Is }
          | NameRef[designator] CallArgs { CallNameDesignator }
          | IndexedName ;
MemberRef: Designator DOT Identifier { Member } ;
IndexedName: NameRef LBRACKET ExpressionList CloseBracket { Indexed } ;
IndexList: LBRACKET ExpressionList CloseBracket { IndexList } ;
ExpressionList: Expression { IndexFirst } | ExpressionList Comma Expression { IndexNext } ;
VariableRef: MemberRef[designator] { MemberVariable } | NameRef[designator] { NameVariable } ;
NameRef: Identifier { NameRef } ;
CallArgsOpt: %empty { NoCallArgs } | CallArgs ;
CallArgs: CallOpen CloseParen { EmptyCallArgs } | CallOpen ArgumentList ListEnd { CallArgs } ;
CallOpen: LPAREN { CallOpen } ;
ArgumentList: { ArgumentStart } Argument { ArgumentFirst }
            | ArgumentList Comma { ArgumentStart } Argument { ArgumentNext } ;
Argument: Expression
        | LBRACKET CloseBracket { EmptyArrayValue }
        | LBRACKET ArgumentList CloseBracket { ArrayValue } ;

%%
