// A name that was never declared is error 17 at the line that uses it.
#include <amxrun>

main()
{
    new a = 1;
    printf("%d^n", a);
    a = b + 1;
}

/* expect
status: 2
error 17 at 8
*/
