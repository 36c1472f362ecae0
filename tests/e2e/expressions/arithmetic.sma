// Arithmetic, bitwise, shift, comparison and logical operators on variables and on constants; division
// rounds toward minus infinity and the remainder takes the divisor's sign.
#include <amxrun>

main()
{
    new a = 17;
    new b = 5;
    new c = -7;
    new d = 2;
    new z = 0;
    printf("%d %d %d %d %d^n", a + b, a - b, a * b, a / b, a % b);
    printf("%d %d %d %d^n", c / d, c % d, a / -d, a % -d);
    printf("%d %d %d %d^n", -7 / 2, -7 % 2, 17 / -2, 17 % -2);
    printf("%d %d %d^n", 2 + 3 * 4, (2 + 3) * 4, 10 - 4 - 3);
    printf("%d %d %d %d^n", a & b, a | b, a ^ b, ~a);
    printf("%d %d %d^n", a << 2, c >> 1, c >>> 28);
    printf("%d %d %d %d %d %d^n", a < b, a <= b, a > b, a >= b, a == b, a != b);
    printf("%d %d %d %d^n", a && z, a || z, !a, !z);
    printf("%d^n", -a);
    a += 3;
    b -= 1;
    c *= 2;
    d <<= 3;
    printf("%d %d %d %d^n", a, b, c, d);
    a++;
    --b;
    printf("%d %d^n", a, b);
}

/* expect
status: 0
output:
22 12 85 3 2
-4 1 -9 -1
-4 1 -9 -1
14 20 3
1 21 20 -18
68 -4 15
0 0 1 1 0 1
0 1 0 1
-17
20 4 -14 16
21 3
*/
