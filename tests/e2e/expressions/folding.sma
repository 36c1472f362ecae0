// Arithmetic folded by the compiler and computed at run time must agree: the same operations on constants
// and on variables, with wrap-around, floored division and remainder of negative operands.
#include <amxrun>

const MIN = cellmin;

main()
{
    new a = 17, b = 5, c = -7, d = 2, m = cellmin, one = 1, mone = -1;
    printf("%d %d %d %d %d^n", 17 + 5, 17 - 5, 17 * 5, 17 / 5, 17 % 5);
    printf("%d %d %d %d %d^n", a + b, a - b, a * b, a / b, a % b);
    printf("%d %d %d %d^n", -7 / 2, -7 % 2, 7 / -2, 7 % -2);
    printf("%d %d %d %d^n", c / d, c % d, -c / -d, -c % -d);
    printf("%d %d %d %d^n", -8 / 2, -8 % 2, -7 / -2, -7 % -2);
    printf("%d %d^n", c / -d, c % -d);
    printf("%d %d %d^n", 2 + 3 * 4, (2 + 3) * 4, 10 - 4 - 3);
    printf("%d %d %d^n", a + b * c - d, (a + b) * (c - d), a - (b - (c - d)));
    printf("%d %d^n", cellmax + 1, m - one);
    printf("%d %d^n", 65536 * 65536, 65536 * 65536 + a);
    printf("%d %d^n", MIN / 1, m / one);
    printf("%d %d %d %d^n", 1 - a, 1 + a, 100 / a, 100 % a);
    printf("%d %d^n", cellmin % 3, m % 3);
    printf("%d %d^n", cellmin / 3, m / 3);
    printf("%d %d^n", m / mone, m % mone);
    printf("%d %d^n", cellmin / -1, cellmin % -1);
}

/* expect
status: 0
output:
22 12 85 3 2
22 12 85 3 2
-4 1 -4 -1
-4 1 -4 -1
-4 0 3 -1
3 -1
14 20 3
-20 -198 3
-2147483648 2147483647
0 17
-2147483648 -2147483648
-16 18 5 15
1 1
-715827883 -715827883
-2147483648 0
-2147483648 0
*/
