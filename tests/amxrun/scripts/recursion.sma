// Recursion without an end: the stack runs into the heap.
#include <amxrun>

dive(depth)
{
    new here = depth * 2;
    return dive(depth + 1) + here;
}

main()
{
    return dive(1);
}

/* amxrun -d1
amxrun: recursion.amx: run-time error: stack and heap collide at code address 0x00000008 (line 6, in the function at 0x00000008)
  at 0x00000008 (line 6)
  at 0x00000008 (line 7)
  ... 817 more frames like the one above
  at main (line 12)
*/

/* amxrun -d3
amxrun: recursion.amx: run-time error: stack and heap collide at code address 0x00000080 (recursion.sma:4, in dive)
  at dive (recursion.sma:4)
  at dive (recursion.sma:7)
  ... 817 more frames like the one above
  at main (recursion.sma:12)
*/
