// A constant division by zero is not computed by the compiler: the program divides at run time and stops
// there with the machine's error.
#include <amxrun>

main()
{
    print("before^n");
    new x = 10 / 0;
    printf("%d^n", x);
}

/* expect
status: 0
runerror: divide_by_zero
output:
before
*/
