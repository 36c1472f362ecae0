// Bitwise operators, and "&&" and "||" chains: the result is 0 or 1, evaluation stops at the first operand
// that decides, and a chain of constants is folded.
#include <amxrun>

new calls;

touch(value)
{
    calls = calls * 10 + value;
    return value;
}

main()
{
    new a = 12, b = 10, z = 0;
    printf("%d %d %d %d^n", 12 & 10, 12 | 10, 12 ^ 10, ~12);
    printf("%d %d %d %d^n", a & b, a | b, a ^ b, ~a);
    printf("%d %d^n", a & b == 8, 1 | 2 ^ 3 & 4);
    printf("%d %d %d %d^n", 3 && 4, 3 && 0, 0 || 0, 0 || 7);
    printf("%d %d %d %d^n", a && b, a && z, z || z, z || b);
    printf("%d %d %d^n", 1 || a, 0 && a, 1 && a);
    printf("%d %d^n", !a, !z);
    calls = 0;
    new r = touch(0) && touch(2);
    printf("%d %d^n", r, calls);
    calls = 0;
    r = touch(1) && touch(2) && touch(3);
    printf("%d %d^n", r, calls);
    calls = 0;
    r = touch(1) || touch(2);
    printf("%d %d^n", r, calls);
    calls = 0;
    r = touch(0) || touch(0) || touch(4);
    printf("%d %d^n", r, calls);
    calls = 0;
    r = touch(1) && touch(0) || touch(5);
    printf("%d %d^n", r, calls);
    calls = 0;
    r = touch(0) || touch(2) && touch(0);
    printf("%d %d^n", r, calls);
    if (a > 5 && b > 5 || z)
        print("yes^n");
    if (!(a > 5 && z))
        print("no^n");
}

/* expect
status: 0
output:
8 14 6 -13
8 14 6 -13
1 3
1 0 0 1
1 0 0 1
1 0 1
0 1
0 0
1 123
1 1
1 4
1 105
0 20
yes
no
*/
