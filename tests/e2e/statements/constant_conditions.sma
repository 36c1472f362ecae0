// A constant condition decides the test at compile time: zero jumps over the guarded statement (warning 205),
// which is still compiled, and a non-zero constant leaves the test out (warning 206). for(;;) has no test and
// no warning.
#include <amxrun>

main()
{
    if (0)
        print("never^n");
    if (1)
        print("always^n");
    if (0)
        print("never^n");
    else
        print("else of a false constant^n");

    new n = 0;
    while (1) {
        if (++n == 3)
            break;
    }
    printf("while(1) left at %d^n", n);

    do
        n++;
    while (0);
    printf("do-while(0) ran once: %d^n", n);

    for (;;) {
        if (++n > 5)
            break;
    }
    for (new i = 0; 0; i++)
        print("never^n");
    printf("n %d^n", n);
}

/* expect
warning 205 at 8
warning 206 at 10
warning 205 at 12
warning 206 at 18
warning 205 at 26
warning 205 at 33
output:
always
else of a false constant
while(1) left at 3
do-while(0) ran once: 4
n 6
*/
