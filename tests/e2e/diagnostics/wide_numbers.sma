// A number that needs more than a cell's 32 bits is a warning and keeps its low 32 bits; every 32-bit
// pattern fits, so 0xFFFFFFFF is -1 and cellmin can be written as -2147483648.
#include <amxrun>

main()
{
    printf("%d^n", 0xFFFFFFFF);
    printf("%d^n", -2147483648);
    printf("%d^n", 4294967295);
    printf("%d^n", 99999999999999999999999999999);
    printf("%d^n", 0xFFFFFFFFFF);
    printf("%d^n", 0b1_00000000_00000000_00000000_00000001);
}

/* expect
status: 1
warning 226 at 10
warning 226 at 11
warning 226 at 12
output:
-1
-2147483648
-1
-1610612737
-1
1
*/
