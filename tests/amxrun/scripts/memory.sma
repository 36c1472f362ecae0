// An array argument of unknown size read far beyond data memory: no bounds check can catch it, the machine
// does.
#include <amxrun>

peek(const data[], index)
{
    return data[index];
}

main()
{
    new small[2] = {5, 6};
    printf("%d^n", peek(small, 100000));
}

/* amxrun -d1
amxrun: memory.amx: run-time error: data access outside data memory (4 bytes at data address 0x00065a84) at code address 0x00000028 (line 7, in the function at 0x00000008)
  at 0x00000008 (line 7)
  at main (line 13)
*/

/* amxrun -d3
amxrun: memory.amx: run-time error: data access outside data memory (4 bytes at data address 0x00065a84) at code address 0x000000f8 (memory.sma:7, in peek)
  at peek (memory.sma:7)
  at main (memory.sma:13)
  variables of peek:
    data[] = {5, 6, 0, 0, ...}
    index = 100000
*/
