// "=" in a condition is warning 211; the program still compiles and runs.
#include <amxrun>

main()
{
    new a = 2;
    new b = 3;
    if (a = b)
        printf("%d^n", a);
}

/* expect
status: 1
warning 211 at 8
output:
3
*/
