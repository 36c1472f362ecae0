// A native that refuses its arguments: floatround knows rounding modes 0 to 4.
#include <amxrun>
#include <float>

round_with(Float:value, mode)
{
    return floatround(value, floatround_method:mode);
}

main()
{
    printf("%d^n", round_with(2.5, 0));
    printf("%d^n", round_with(2.5, 9));
}

/* amxrun -d1
amxrun: native.amx: run-time error: native function failed (floatround: floatround: unknown rounding mode 9 (0 to 4)) at code address 0x00000030 (line 7, in the function at 0x00000008)
  at 0x00000008 (line 7)
  at main (line 13)
*/

/* amxrun -d3
amxrun: native.amx: run-time error: native function failed (floatround: floatround: unknown rounding mode 9 (0 to 4)) at code address 0x0000012c (native.sma:7, in round_with)
  at round_with (native.sma:7)
  at main (native.sma:13)
  variables of round_with:
    value = 1075838976
    mode = 9
*/
