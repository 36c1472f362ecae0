// A script as real ones are written: CR LF line ends, no semicolons, "^" escapes, an include file guarded by
// "#if defined" and included twice, #define of constant expressions and of rationals, a two-dimensional
// array of strings, stock and static functions, the Float tag with its operators from <float>, and "_" for
// a default argument.
#include <amxrun>
#include <float>
#include "guarded"
#include "guarded.inc"

new const weekdays[7][] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}
new Float:scale = HALF

static twice(x)
    return x * 2

stock length(const s[])
{
    new n = 0
    while (s[n])
        n++
    return n
}

main()
{
    new total = 0
    for (new i = 0; i < 7; i++)
        total += length(weekdays[i])
    printf("days %d, first ^"%s^", last %s^n", total, weekdays[0], weekdays[6])
    printf("clamp %d %d %d %d^n", clamp(-5), clamp(50), clamp(7, _, 5), clamp(7, 10))
    printf("slots %d twice %d^n", SLOTS, twice(21))
    new Float:area = scale * 3.0 + HALF
    printf("area %.2f rounded %d^t|^n", area, floatround(area))
}

/* expect
status: 0
output:
days 21, first "Mon", last Sun
clamp 0 32 5 10
slots 32 twice 42
area 2.00 rounded 2	|
*/
