// Arguments that do not fit the declaration draw warning 202, and the call still passes as many values as it
// counts: a missing argument without default is passed as 0, a surplus one is passed and ignored, so the
// program goes on with its stack intact.
#include <amxrun>

two(a, b)
{
    printf("%d %d^n", a, b);
    return a + b;
}

main()
{
    two(1);
    two(1, 2, 3);
    two(5, 6, _);
    new total = 0;
    for (new i = 0; i < 3; i++)
        total += two(i, 10);
    printf("%d^n", total);
}

/* expect
warning 202 at 14
warning 202 at 15
warning 202 at 16
output:
1 0
1 2
5 6
0 10
1 10
2 10
33
*/
