// A negative index, taken unsigned, is beyond every array.
#include <amxrun>

main()
{
    new a[3] = {1, 2, 3};
    new i = 0;
    printf("%d^n", a[i]);
    i--;
    printf("%d^n", a[i]);
}

/* expect
status: 0
runerror: bounds
output:
1
*/
