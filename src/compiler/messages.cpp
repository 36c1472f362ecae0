#include "messages.h"

namespace tessera {

namespace {

// Errors 1 to 73; the arguments each takes are those the raising code passes, in that order.
const char* const error_texts[kErrorTexts] = {
    /*001*/ "expected \"%s\" here, but found \"%s\"\n",
    /*002*/ "a switch body may only hold \"case\" and \"default\" entries\n",
    /*003*/ "a local variable must be declared inside a block\n",
    /*004*/ "function \"%s\" is declared but has no body\n",
    /*005*/ "the function \"main\" takes no arguments\n",
    /*006*/ "only an array can take an array value or a string\n",
    /*007*/ "the assertion is false\n",
    /*008*/ "this expression must be a constant; zero is used instead\n",
    /*009*/ "an array needs a positive size or an initialiser\n",
    /*010*/ "this cannot begin a declaration or a function\n",
    /*011*/ "this is not allowed outside a function\n",
    /*012*/ "only a function can be called\n",
    /*013*/ "the program has no entry point: no public function and no \"main\"\n",
    /*014*/ "\"case\" and \"default\" belong inside a switch\n",
    /*015*/ "no \"case\" may follow the \"default\" of a switch\n",
    /*016*/ "a switch has more than one \"default\"\n",
    /*017*/ "\"%s\" is not defined\n",
    /*018*/ "there are more initial values than the array holds\n",
    /*019*/ "\"%s\" is not a label\n",
    /*020*/ "\"%s\" cannot be used as a name here\n",
    /*021*/ "\"%s\" is defined already\n",
    /*022*/ "only a variable can be assigned or changed here\n",
    /*023*/ "an array can only be assigned with a plain \"=\"\n",
    /*024*/ "\"break\" and \"continue\" belong inside a loop\n",
    /*025*/ "the function heading does not match its earlier prototype\n",
    /*026*/ "there is no open \"#if\" for this directive\n",
    /*027*/ "this character constant or escape sequence is not valid\n",
    /*028*/ "this is not an array, or it has fewer dimensions than indices\n",
    /*029*/ "the expression is missing or not valid; zero is used instead\n",
    /*030*/ "a block is still open at the end of the file\n",
    /*031*/ "this directive is not known\n",
    /*032*/ "index out of the bounds of array \"%s\"\n",
    /*033*/ "array \"%s\" needs an index here\n",
    /*034*/ "argument %d was left out and has no default value\n",
    /*035*/ "argument %d does not fit the function's declaration\n",
    /*036*/ "a statement is missing here\n",
    /*037*/ "the string or file name has no closing quote\n",
    /*038*/ "unexpected text after the directive\n",
    /*039*/ "a constant has no size\n",
    /*040*/ "the case value %d occurs twice in this switch\n",
    /*041*/ "\"...\" needs a known array size and a value before it\n",
    /*042*/ "these declaration words cannot be combined\n",
    /*043*/ "a character of this packed string does not fit its character size\n",
    /*044*/ "a positional argument cannot follow a named one\n",
    /*045*/ "a function can have at most 64 arguments\n",
    /*046*/ "the size of array \"%s\" is not known here\n",
    /*047*/ "the arrays must have the same size\n",
    /*048*/ "the arrays must have the same number of dimensions\n",
    /*049*/ "a line continuation cannot end the file or precede a \"//\" comment\n",
    /*050*/ "the upper bound of a case range must be above its lower bound\n",
    /*051*/ "a character index cannot be used on an array of two dimensions\n",
    /*052*/ "only the last dimension may be left without a size\n",
    /*053*/ "an array can have at most 2 dimensions\n",
    /*054*/ "this \"}\" closes nothing\n",
    /*055*/ "a \"{\" at the top level needs a function heading before it\n",
    /*056*/ "\"%s\": local variables and arguments cannot begin with \"@\"\n",
    /*057*/ "a directive cannot evaluate an expression in the middle of a statement\n",
    /*058*/ "an argument is passed twice\n",
    /*059*/ "argument \"%s\" cannot have a default value\n",
    /*060*/ "an \"#if\" can have only one \"#else\"\n",
    /*061*/ "this operator cannot be redefined\n",
    /*062*/ "the operator function has the wrong number of operands\n",
    /*063*/ "the operator function \"%s\" must return the tag \"%s\"\n",
    /*064*/ "an operator function needs at least one tagged operand\n",
    /*065*/ "operand %d of an operator function may have only one tag\n",
    /*066*/ "operand \"%s\" of an operator function must be a plain value\n",
    /*067*/ "\"%s\" cannot be a reference and an array at once\n",
    /*068*/ "the rational precision of \"#pragma rational\" must be from 1 to 9\n",
    /*069*/ "the rational number format was set before, differently\n",
    /*070*/ "rational numbers are not enabled\n",
    /*071*/ "operator \"%s\" is used before its declaration\n",
    /*072*/ "\"sizeof\" cannot be applied to a function\n",
    /*073*/ "the operand \"%s\" of a \"~\" operator must be an array reference\n",
};

// Fatal errors 100 to 106.
const char* const fatal_texts[kFatalTexts] = {
    /*100*/ "the file \"%s\" cannot be read\n",
    /*101*/ "the file \"%s\" cannot be written\n",
    /*102*/ "the %s is full\n",
    /*103*/ "out of memory\n",
    /*104*/ "\"%s\" is not an assembler instruction\n",
    /*105*/ "a number exceeds the capacity\n",
    /*106*/ "the included file \"%s\" is the output file \"%s\"\n",
};

// Warnings 200 to 226.
const char* const warning_texts[kWarningTexts] = {
    /*200*/ "the name \"%s\" is cut to %d characters\n",
    /*201*/ "constant \"%s\" is defined again with another value\n",
    /*202*/ "the call passes more arguments than declared\n",
    /*203*/ "\"%s\" is never used\n",
    /*204*/ "\"%s\" is assigned a value that is never read\n",
    /*205*/ "the test is always false: its constant is zero\n",
    /*206*/ "the test is always true: its constant is not zero\n",
    /*207*/ "this \"#pragma\" is not known or not valid\n",
    /*208*/ "the function returns with and without a value\n",
    /*209*/ "function \"%s\" should return a value\n",
    /*210*/ "a symbol may be used before it gets a value\n",
    /*211*/ "is \"=\" meant here, not \"==\"?\n",
    /*212*/ "is this operator meant to follow the one before it?\n",
    /*213*/ "the tags do not match\n",
    /*214*/ "perhaps the array argument should be \"const\"\n",
    /*215*/ "this expression has no effect\n",
    /*216*/ "a comment opens inside a comment\n",
    /*217*/ "the indentation differs from the statement before\n",
    /*218*/ "a prototype ends with \";\" while semicolons are optional\n",
    /*219*/ "\"%s\" hides a symbol of an outer level\n",
    /*220*/ "the exported or native name \"%s\" is cut to %d characters\n",
    /*221*/ "label \"%s\" has the name of a tag\n",
    /*222*/ "more decimals than the rational precision holds\n",
    /*223*/ "\"sizeof\" of \"%s\" is always 1: it is not an array\n",
    /*224*/ "the size of array \"%s\" is not known to \"sizeof\"\n",
    /*225*/ "a zero byte in the line is read as a space\n",
    /*226*/ "the number does not fit in a cell: only its low 32 bits are kept\n",
};

}  // namespace

const char* message_text(int number) {
  if (number >= 1 && number <= kErrorTexts) return error_texts[number - 1];
  if (number >= 100 && number < 100 + kFatalTexts) return fatal_texts[number - 100];
  if (number >= 200 && number < 200 + kWarningTexts) return warning_texts[number - 200];
  return nullptr;
}

}  // namespace tessera
