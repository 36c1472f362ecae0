// SYNTAX TEST "source.tessera" "the escape character follows #pragma ctrlchar"

new a[] = "caret^n and back\slash";
//              ^^ constant.character.escape.tessera
//                         ^^ - constant.character.escape

#pragma ctrlchar '\'
// <------- keyword.control.directive.pragma.tessera
//      ^^^^^^^^ keyword.other.pragma.tessera

new b[] = "back\n and caret^n \"quoted\"";
//             ^^ constant.character.escape.tessera
//                         ^^ - constant.character.escape
//                            ^^ constant.character.escape.tessera
//                                    ^^^ string.quoted.double.tessera
new c = '\'';
//       ^^ constant.character.escape.tessera

#pragma ctrlchar '^'

new d[] = "caret^n again\n";
//              ^^ constant.character.escape.tessera
//                      ^^ - constant.character.escape
