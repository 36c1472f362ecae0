// A division by zero in a function that got an array, a count and a reference.
#include <amxrun>

average(const values[], count, &result)
{
    new sum = 0;
    for (new i = 0; i < count; i++)
        sum += values[i];
    result = sum / count;
}

main()
{
    new scores[4] = {7, 8, 9, 10};
    new mean = -1;
    average(scores, 0, mean);
    printf("%d^n", mean);
}

/* amxrun -d1
amxrun: divide.amx: run-time error: division by zero at code address 0x000000d0 (line 9, in the function at 0x00000008)
  at 0x00000008 (line 9)
  at main (line 16)
*/

/* amxrun -d3
amxrun: divide.amx: run-time error: division by zero at code address 0x00000218 (divide.sma:9, in average)
  at average (divide.sma:9)
  at main (divide.sma:16)
  variables of average:
    values[] = {7, 8, 9, 10, ...}
    count = 0
    &result = -1
    sum = 0
    i = 0
*/
