// Instructions of the script's own (#emit) beside optimised code: they load what they use themselves, right
// after a condition, inside a loop's test and after a call, and see the variables the optimised code wrote.
#include <amxrun>

new total;

twice(v)
{
    return v * 2;
}

main()
{
    new a = 3, b = 5, c = 0;
    if (a < b && b != 0)
    {
#emit load.s.pri b
#emit add.c 100
#emit stor.s.pri c
    }
    printf("%d^n", c);
    c = a - 1 + twice(b);
#emit load.s.pri c
#emit smul.c 3
#emit stor.pri total
    printf("%d %d^n", c, total);
    while (a < 6)
    {
#emit inc.s a
    }
    printf("%d^n", a);
}

/* expect
status: 0
output:
105
12 36
6
*/
