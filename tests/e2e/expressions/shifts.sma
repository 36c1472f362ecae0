// Shifts: "<<", the sign-filling ">>" and the zero-filling ">>>", on constants and at run time; the count is
// taken modulo 32 both ways.
#include <amxrun>

main()
{
    new a = 17, c = -7, n1 = 1, n4 = 4, n28 = 28, n33 = 33, nm1 = -1;
    printf("%d %d %d^n", 17 << 2, -7 >> 1, -7 >>> 28);
    printf("%d %d %d^n", a << 2, c >> 1, c >>> n28);
    printf("%d %d %d^n", 1 << 31, 1 << 32, 1 << 33);
    printf("%d %d %d^n", n1 << 31, n1 << (n33 - 1), n1 << n33);
    printf("%d %d^n", -1 >>> 1, -1 >> 31);
    printf("%d %d^n", nm1 >>> n1, nm1 >> 31);
    printf("%d %d^n", 256 >> -1, 256 >> nm1);
    printf("%d %d %d^n", 1 + 2 << 3, 1 << 2 + 1, 64 >> 2 >> 1);
    printf("%d %d %d^n", n1 + 2 << 3, n1 << 2 + n1, 64 >> n4 >> n1);
    new x = 3;
    x <<= 4;
    printf("%d ", x);
    x >>= 2;
    printf("%d ", x);
    x = -x;
    x >>>= 28;
    printf("%d^n", x);
}

/* expect
status: 0
output:
68 -4 15
68 -4 15
-2147483648 1 2
-2147483648 1 2
2147483647 -1
2147483647 -1
0 0
24 8 8
24 8 2
48 12 15
*/
