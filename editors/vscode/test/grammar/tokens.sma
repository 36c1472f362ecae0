// SYNTAX TEST "source.tessera" "every token class of a script"

/* a block comment
// <~~~~~~~~~~~~~~~~ comment.block.tessera
   over two lines */
// <~~~~~~~~~~~~~~~~ comment.block.tessera

#include <console>
// <-------- keyword.control.directive.include.tessera
//       ^^^^^^^^^ string.quoted.other.lt-gt.include.tessera
#include "shapes.inc"
//       ^^^^^^^^^^^^ string.quoted.double.include.tessera
#define MAX_PLAYERS 32
// <------- keyword.control.directive.define.tessera
//      ^^^^^^^^^^^ entity.name.constant.preprocessor.tessera
//                  ^^ constant.numeric.decimal.tessera
#pragma rational Float
// <------- keyword.control.directive.pragma.tessera
//      ^^^^^^^^ keyword.other.pragma.tessera
#if MAX_PLAYERS > 16
// <--- keyword.control.directive.tessera
#endif
// <------ keyword.control.directive.tessera
#warning nothing
// <-------- invalid.illegal.directive.tessera

native print(const text[]);
// <------ storage.modifier.tessera
//     ^^^^^ entity.name.function.definition.tessera
//           ^^^^^ storage.modifier.tessera

stock Float:half(value)
// <----- storage.modifier.tessera
//    ^^^^^ entity.name.type.tag.tessera
//         ^ punctuation.separator.tag.tessera
//          ^^^^ entity.name.function.definition.tessera
{
  return Float:value / 2.0;
//^^^^^^ keyword.control.tessera
//       ^^^^^ entity.name.type.tag.tessera
//                   ^ keyword.operator.arithmetic.tessera
//                     ^^^ constant.numeric.rational.tessera
}

main()
// <---- entity.name.function.definition.tessera
{
  new numbers[4] = {31, 0x1F, 0b1010, 1_000};
//^^^ storage.type.tessera
//                  ^^ constant.numeric.decimal.tessera
//                      ^^^^ constant.numeric.hex.tessera
//                            ^^^^^^ constant.numeric.binary.tessera
//                                    ^^^^^ constant.numeric.decimal.tessera
  new Float:f = 1.5e-3 + 2.25;
//    ^^^^^ entity.name.type.tag.tessera
//              ^^^^^^ constant.numeric.rational.tessera
//                       ^^^^ constant.numeric.rational.tessera
  new bad = 0X1F + 0b12;
//          ^^^^ - constant.numeric
//                 ^^^^ - constant.numeric
  new c = 'a' + '^n' + '^'';
//        ^^^ string.quoted.single.tessera
//               ^^ constant.character.escape.tessera
//                      ^^ constant.character.escape.tessera
  print("hello^n ^65; ^^ ^q \n");
//^^^^^ entity.name.function.call.tessera
//      ^^^^^^^^^^^^^^^^^^^^^^^ string.quoted.double.tessera
//            ^^ constant.character.escape.tessera
//               ^^^^ constant.character.escape.tessera
//                    ^^ constant.character.escape.tessera
//                       ^^ invalid.illegal.unknown-escape.tessera
//                          ^^ - constant.character.escape
  print(!"packed");
//      ^ storage.modifier.packing.tessera
  if (numbers[0] >>>= 2 && c != 0)
//^^ keyword.control.tessera
//               ^^^^ keyword.operator.assignment.compound.tessera
//                      ^^ keyword.operator.logical.tessera
//                           ^^ keyword.operator.comparison.tessera
    c++;
//   ^^ keyword.operator.increment-decrement.tessera
  while (sizeof numbers > 2)
//^^^^^ keyword.control.tessera
//       ^^^^^^ keyword.operator.word.tessera
    goto done;
//  ^^^^ keyword.control.tessera
//       ^^^^ entity.name.label.tessera
done:
// <---- entity.name.label.tessera
  switch (c) {
    case 1..3: c = half(c);
//  ^^^^ keyword.control.tessera
//        ^^ keyword.operator.range.tessera
//                 ^^^^ entity.name.function.call.tessera
    default: c = 0;
//  ^^^^^^^ keyword.control.tessera
  }
}

Float:operator*(Float:a, Float:b) { return a; }
// <----- entity.name.type.tag.tessera
//    ^^^^^^^^ keyword.other.operator.tessera
//            ^ entity.name.function.operator.tessera

public @on_tick(&Float:elapsed, const who[] = "nobody", ...)
// <------ storage.modifier.tessera
//     ^^^^^^^^ entity.name.function.definition.tessera
//               ^^^^^ entity.name.type.tag.tessera
//                                            ^^^^^^^^ string.quoted.double.tessera
//                                                      ^^^ keyword.operator.ellipsis.tessera
{
  new text[] = "say ^"hi^" twice", Color:shade = Color:RED;
//                  ^^ constant.character.escape.tessera
//                      ^^ constant.character.escape.tessera
//                         ^^^^^ string.quoted.double.tessera
//                                               ^^^^^ entity.name.type.tag.tessera
  #emit LOAD.pri 4
//^^^^^ keyword.control.directive.emit.tessera
//      ^^^^^^^^ keyword.other.mnemonic.tessera
  shade = elapsed > 1.0 ? shade : Color:BLUE;
//                        ^^^^^ - entity.name.type.tag
//                      ^ keyword.operator.ternary.tessera
}

forward Float:lerp(Float:a, Float:b, Float:t);
// <------- storage.modifier.tessera
//            ^^^^ entity.name.function.definition.tessera
enum Color { RED, GREEN = 4, BLUE }
// <---- storage.type.tessera
//                        ^ constant.numeric.decimal.tessera
#endinput // the rest is not read
// <--------- keyword.control.directive.tessera
//        ^^^^^^ comment.line.double-slash.tessera
