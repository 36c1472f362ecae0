// A loop that never ends, stopped by the instruction budget.
#include <amxrun>

spin(rounds)
{
    new count = 0;
    while (rounds > 0)
        count++;
    return count;
}

main()
{
    print("spinning^n");
    spin(1);
}

/* amxrun -d1 --max-instructions 1000
amxrun: budget.amx: run-time error: instruction budget exhausted (1003 instructions executed, the budget is 1000) before code address 0x0000002c (line 7, in the function at 0x00000008)
  at 0x00000008 (line 7)
  at main (line 15)
*/

/* amxrun -d3 --max-instructions 1000
amxrun: budget.amx: run-time error: instruction budget exhausted (1006 instructions executed, the budget is 1000) before code address 0x000000e8 (budget.sma:7, in spin)
  at spin (budget.sma:7)
  at main (budget.sma:15)
  variables of spin:
    rounds = 1
    count = 82
*/
