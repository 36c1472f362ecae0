// A script that stops itself with a non-zero code from inside a function.
#include <amxrun>

check(level)
{
    new limit = 3;
    if (level > limit)
        exit 4;
    return level;
}

main()
{
    for (new level = 1; level < 10; level++)
        printf("level %d^n", check(level));
}

/* amxrun -d1
amxrun: halt.amx: halted with code 1, PRI = 4 (line 8, in the function at 0x00000008)
  at 0x00000008 (line 8)
  at main (line 15)
*/

/* amxrun -d3
amxrun: halt.amx: halted with code 1, PRI = 4 (halt.sma:8, in check)
  at check (halt.sma:8)
  at main (halt.sma:15)
  variables of check:
    level = 4
    limit = 3
*/
