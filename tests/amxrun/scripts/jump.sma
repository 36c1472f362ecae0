// A jump to a computed address that is no instruction: the code address error.
#include <amxrun>

leap(target)
{
    #emit load.s.pri 12
    #emit jump.pri
    return target;
}

main()
{
    print("leaping^n");
    leap(6);
}

/* amxrun -d1
amxrun: jump.amx: run-time error: code address outside the code (target 0x00000006) at code address 0x00000014 (in the function at 0x00000008)
  at 0x00000008
  at main (line 14)
*/

/* amxrun -d3
amxrun: jump.amx: run-time error: code address outside the code (target 0x00000006) at code address 0x000000ac (jump.sma:4, in leap)
  at leap (jump.sma:4)
  at main (jump.sma:14)
  variables of leap:
    target = 6
*/
