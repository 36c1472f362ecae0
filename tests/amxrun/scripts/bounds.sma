// An index one past the end of a local array, two calls deep.
#include <amxrun>

pick(index)
{
    new values[3] = {1, 2, 3};
    new bonus = 10;
    return values[index] + bonus;
}

shifted(n)
{
    return pick(n + 1);
}

main()
{
    print("start^n");
    printf("%d^n", shifted(2));
}

/* amxrun -d1
amxrun: bounds.amx: run-time error: index out of bounds (index 3, highest 2) at code address 0x00000064 (line 8, in the function at 0x00000008)
  at 0x00000008 (line 8)
  at 0x00000088 (line 13)
  at main (line 19)
*/

/* amxrun -d3
amxrun: bounds.amx: run-time error: index out of bounds (index 3, highest 2) at code address 0x0000014c (bounds.sma:8, in pick)
  at pick (bounds.sma:8)
  at shifted (bounds.sma:13)
  at main (bounds.sma:19)
  variables of pick:
    index = 3
    values[3] = {1, 2, 3}
    bonus = 10
*/
