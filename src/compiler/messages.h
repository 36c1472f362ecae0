// The diagnostics: one table gives each its number, the name the code uses and the text users see (a format
// for the arguments that the number takes, in the order the raising code passes them). The class of a number
// is its hundred: 1 to 99 errors, 100 to 199 fatal errors (the compilation ends), 200 and up warnings.
#pragma once

namespace tessera {

// Errors 1 to 73.
#define TESSERA_ERRORS(X)                                                                                  \
  X(1, ExpectedToken, "expected \"%s\" here, but found \"%s\"\n")                                          \
  X(2, InvalidSwitchEntry, "a switch body may only hold \"case\" and \"default\" entries\n")               \
  X(3, LocalDeclarationOutsideBlock, "a local variable must be declared inside a block\n")                 \
  X(4, FunctionWithoutBody, "function \"%s\" is declared but has no body\n")                               \
  X(5, MainWithArguments, "the function \"main\" takes no arguments\n")                                    \
  X(6, ArrayValueForNonArray, "only an array can take an array value or a string\n")                       \
  X(7, AssertionFailed, "the assertion is false\n")                                                        \
  X(8, ConstantExpected, "this expression must be a constant; zero is used instead\n")                     \
  X(9, ArrayWithoutSize, "an array needs a positive size or an initialiser\n")                             \
  X(10, InvalidDeclarationStart, "this cannot begin a declaration or a function\n")                        \
  X(11, OutsideFunction, "this is not allowed outside a function\n")                                       \
  X(12, NotAFunction, "only a function can be called\n")                                                   \
  X(13, NoEntryPoint, "the program has no entry point: no public function and no \"main\"\n")              \
  X(14, CaseOutsideSwitch, "\"case\" and \"default\" belong inside a switch\n")                            \
  X(15, CaseAfterDefault, "no \"case\" may follow the \"default\" of a switch\n")                          \
  X(16, MultipleDefaults, "a switch has more than one \"default\"\n")                                      \
  X(17, UndefinedSymbol, "\"%s\" is not defined\n")                                                        \
  X(18, TooManyInitialValues, "there are more initial values than the array holds\n")                      \
  X(19, NotALabel, "\"%s\" is not a label\n")                                                              \
  X(20, InvalidSymbolName, "\"%s\" cannot be used as a name here\n")                                       \
  X(21, SymbolRedefined, "\"%s\" is defined already\n")                                                    \
  X(22, NotAssignable, "only a variable can be assigned or changed here\n")                                \
  X(23, ArrayAssignmentNotPlain, "an array can only be assigned with a plain \"=\"\n")                     \
  X(24, BreakOutsideLoop, "\"break\" and \"continue\" belong inside a loop\n")                             \
  X(25, HeadingMismatchesPrototype, "the function heading does not match its earlier prototype\n")         \
  X(26, NoOpenIf, "there is no open \"#if\" for this directive\n")                                         \
  X(27, InvalidCharacterConstant, "this character constant or escape sequence is not valid\n")             \
  X(28, NotAnArrayOrTooManyIndices, "this is not an array, or it has fewer dimensions than indices\n")     \
  X(29, InvalidExpression, "the expression is missing or not valid; zero is used instead\n")               \
  X(30, BlockOpenAtEndOfFile, "a block is still open at the end of the file\n")                            \
  X(31, UnknownDirective, "this directive is not known\n")                                                 \
  X(32, IndexOutOfBounds, "index out of the bounds of array \"%s\"\n")                                     \
  X(33, ArrayNeedsIndex, "array \"%s\" needs an index here\n")                                             \
  X(34, ArgumentMissing, "argument %d was left out and has no default value\n")                            \
  X(35, ArgumentMismatch, "argument %d does not fit the function's declaration\n")                         \
  X(36, StatementMissing, "a statement is missing here\n")                                                 \
  X(37, UnterminatedString, "the string or file name has no closing quote\n")                              \
  X(38, TextAfterDirective, "unexpected text after the directive\n")                                       \
  X(39, ConstantWithoutSize, "a constant has no size\n")                                                   \
  X(40, DuplicateCase, "the case value %d occurs twice in this switch\n")                                  \
  X(41, InvalidEllipsis, "\"...\" needs a known array size and a value before it\n")                       \
  X(42, IncompatibleSpecifiers, "these declaration words cannot be combined\n")                            \
  X(43, PackedCharacterTooWide, "a character of this packed string does not fit its character size\n")     \
  X(44, PositionalAfterNamed, "a positional argument cannot follow a named one\n")                         \
  X(45, TooManyArguments, "a function can have at most 64 arguments\n")                                    \
  X(46, UnknownArraySize, "the size of array \"%s\" is not known here\n")                                  \
  X(47, ArraySizesDiffer, "the arrays must have the same size\n")                                          \
  X(48, ArrayDimensionsDiffer, "the arrays must have the same number of dimensions\n")                     \
  X(49, InvalidLineContinuation, "a line continuation cannot end the file or precede a \"//\" comment\n")  \
  X(50, InvalidCaseRange, "the upper bound of a case range must be above its lower bound\n")               \
  X(51, CharacterIndexOnTwoDimensions, "a character index cannot be used on an array of two dimensions\n") \
  X(52, OnlyLastDimensionOpen, "only the last dimension may be left without a size\n")                     \
  X(53, TooManyDimensions, "an array can have at most 2 dimensions\n")                                     \
  X(54, UnmatchedClosingBrace, "this \"}\" closes nothing\n")                                              \
  X(55, BraceWithoutHeading, "a \"{\" at the top level needs a function heading before it\n")              \
  X(56, LocalNameWithAt, "\"%s\": local variables and arguments cannot begin with \"@\"\n")                \
  X(57, DirectiveInsideStatement,                                                                          \
    "a directive cannot evaluate an expression in the middle of a statement\n")                            \
  X(58, DuplicateArgument, "an argument is passed twice\n")                                                \
  X(59, DefaultNotAllowed, "argument \"%s\" cannot have a default value\n")                                \
  X(60, MultipleElse, "an \"#if\" can have only one \"#else\"\n")                                          \
  X(61, OperatorNotRedefinable, "this operator cannot be redefined\n")                                     \
  X(62, WrongOperandCount, "the operator function has the wrong number of operands\n")                     \
  X(63, WrongOperatorResultTag, "the operator function \"%s\" must return the tag \"%s\"\n")               \
  X(64, OperatorWithoutTaggedOperand, "an operator function needs at least one tagged operand\n")          \
  X(65, OperandWithSeveralTags, "operand %d of an operator function may have only one tag\n")              \
  X(66, OperandNotPlainValue, "operand \"%s\" of an operator function must be a plain value\n")            \
  X(67, ReferenceAndArray, "\"%s\" cannot be a reference and an array at once\n")                          \
  X(68, InvalidRationalPrecision, "the rational precision of \"#pragma rational\" must be from 1 to 9\n")  \
  X(69, RationalFormatRedefined, "the rational number format was set before, differently\n")               \
  X(70, RationalNotEnabled, "rational numbers are not enabled\n")                                          \
  X(71, OperatorUsedBeforeDeclaration, "operator \"%s\" is used before its declaration\n")                 \
  X(72, SizeofFunction, "\"sizeof\" cannot be applied to a function\n")                                    \
  X(73, TildeOperandNotArrayReference, "the operand \"%s\" of a \"~\" operator must be an array reference\n")

// Fatal errors 100 to 106.
#define TESSERA_FATAL_ERRORS(X)                                                   \
  X(100, CannotReadFile, "the file \"%s\" cannot be read\n")                      \
  X(101, CannotWriteFile, "the file \"%s\" cannot be written\n")                  \
  X(102, TableFull, "the %s is full\n")                                           \
  X(103, OutOfMemory, "out of memory\n")                                          \
  X(104, InvalidAssemblerInstruction, "\"%s\" is not an assembler instruction\n") \
  X(105, CapacityExceeded, "a number exceeds the capacity\n")                     \
  X(106, IncludeIsOutput, "the included file \"%s\" is the output file \"%s\"\n")

// Warnings 200 to 226.
#define TESSERA_WARNINGS(X)                                                                     \
  X(200, NameTruncated, "the name \"%s\" is cut to %d characters\n")                            \
  X(201, ConstantRedefined, "constant \"%s\" is defined again with another value\n")            \
  X(202, TooManyCallArguments, "the call passes more arguments than declared\n")                \
  X(203, SymbolNeverUsed, "\"%s\" is never used\n")                                             \
  X(204, ValueNeverRead, "\"%s\" is assigned a value that is never read\n")                     \
  X(205, TestAlwaysFalse, "the test is always false: its constant is zero\n")                   \
  X(206, TestAlwaysTrue, "the test is always true: its constant is not zero\n")                 \
  X(207, UnknownPragma, "this \"#pragma\" is not known or not valid\n")                         \
  X(208, MixedReturns, "the function returns with and without a value\n")                       \
  X(209, ReturnValueMissing, "function \"%s\" should return a value\n")                         \
  X(210, PossiblyUsedBeforeSet, "a symbol may be used before it gets a value\n")                \
  X(211, PossiblyUnintendedAssignment, "is \"=\" meant here, not \"==\"?\n")                    \
  X(212, PossiblyUnintendedOperator, "is this operator meant to follow the one before it?\n")   \
  X(213, TagMismatch, "the tags do not match\n")                                                \
  X(214, ArrayArgumentMayBeConst, "perhaps the array argument should be \"const\"\n")           \
  X(215, ExpressionWithoutEffect, "this expression has no effect\n")                            \
  X(216, NestedComment, "a comment opens inside a comment\n")                                   \
  X(217, LooseIndentation, "the indentation differs from the statement before\n")               \
  X(218, OldStylePrototype, "a prototype ends with \";\" while semicolons are optional\n")      \
  X(219, SymbolHidesOuter, "\"%s\" hides a symbol of an outer level\n")                         \
  X(220, ExportedNameTruncated, "the exported or native name \"%s\" is cut to %d characters\n") \
  X(221, LabelNamedAsTag, "label \"%s\" has the name of a tag\n")                               \
  X(222, TooManyDecimals, "more decimals than the rational precision holds\n")                  \
  X(223, SizeofNotArray, "\"sizeof\" of \"%s\" is always 1: it is not an array\n")              \
  X(224, SizeofUnknownArraySize, "the size of array \"%s\" is not known to \"sizeof\"\n")       \
  X(225, ZeroByteInLine, "a zero byte in the line is read as a space\n")                        \
  X(226, NumberTruncated, "the number does not fit in a cell: only its low 32 bits are kept\n")

// Every diagnostic appears here in one list: errors, then fatal errors, then warnings. Each
// X(number, name, text) entry expands once per use, so the enum, the text arrays and the counts
// all follow one edit of the tables above.
#define TESSERA_DIAGNOSTICS(X) TESSERA_ERRORS(X) TESSERA_FATAL_ERRORS(X) TESSERA_WARNINGS(X)

// A diagnostic by name; its value is the number users see.
enum class Diag : int {
// Each entry becomes an enumerator whose value is its number. For example, X(21, SymbolRedefined,
// ...) gives Diag::SymbolRedefined = 21, and the text is dropped.
#define TESSERA_DIAG_NAME(number, name, text) name = number,
  TESSERA_DIAGNOSTICS(TESSERA_DIAG_NAME)
#undef TESSERA_DIAG_NAME
};

// The enumerator's int value is the number users see, and is_fatal and message_text both work from
// it.
constexpr int diag_number(Diag d) {
  return static_cast<int>(d);
}
// The class comes from the range alone. For example, 105 (CapacityExceeded) is fatal, 213
// (TagMismatch) is a warning and 18 is an error.
constexpr bool is_fatal(Diag d) {
  return diag_number(d) >= 100 && diag_number(d) < 200;
}

// The text of a diagnostic number, or nullptr for a number that has none. Every text is at most 127
// characters.
const char* message_text(int number);
// This forwards the enumerator's number. message_text(Diag::ExpectedToken) looks up number 1 and
// returns the first error text.
inline const char* message_text(Diag d) {
  return message_text(diag_number(d));
}

// How many texts each class has.
#define TESSERA_DIAG_COUNT(number, name, text) +1
// Each entry expands to +1, so this sums to 0 +1 +1 ... = 73 for errors 1 to 73. That count sizes
// the error text array and bounds the error range in message_text.
constexpr int kErrorTexts = 0 TESSERA_ERRORS(TESSERA_DIAG_COUNT);
// Fatal errors 100 to 106 give 7. The gap-free check on the numbers makes 100 + kFatalTexts the
// first number past the class.
constexpr int kFatalTexts = 0 TESSERA_FATAL_ERRORS(TESSERA_DIAG_COUNT);
// Warnings 200 to 226 give 27, so numbers from 227 up have no text and message_text returns
// nullptr for them.
constexpr int kWarningTexts = 0 TESSERA_WARNINGS(TESSERA_DIAG_COUNT);
#undef TESSERA_DIAG_COUNT

}  // namespace tessera
