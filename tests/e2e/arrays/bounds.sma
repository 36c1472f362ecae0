// An index beyond the array stops the program (from -d1 on, which compiles bounds checks).
#include <amxrun>

new values[3] = {1, 2, 3};

main()
{
    new i = 2;
    printf("%d^n", values[i]);
    i++;
    print("before^n");
    values[i] = 7;
    print("after^n");
}

/* expect
status: 0
runerror: bounds
output:
3
before
*/
