// Chained comparisons: a < b < c holds when both a < b and b < c hold, with b computed once. Chains mix
// constant and computed comparisons in every order.
#include <amxrun>

new count;

next(value)
{
    count++;
    return value;
}

main()
{
    new x = 1, y = 5, big = 9;
    printf("%d %d %d^n", 1 < 2 < 3, 1 < 3 < 2, 3 > 2 > 1);
    printf("%d %d %d^n", x < 2 < 3, x < 2 < 1, big < 2 < 3);
    printf("%d %d %d^n", 1 < 2 < x, 1 < 2 < y, 3 < 2 < y);
    printf("%d %d %d^n", 1 < x < 3, 0 < x < 1, 0 <= x <= 1);
    printf("%d %d %d^n", x < y < big, x < big < y, big > y > x);
    printf("%d %d^n", 0 < x < 2 < y < 6, 0 < x < 2 < y < 5);
    printf("%d %d %d^n", x < 2 < 3 < y, x < 2 < 3 < 6 < y, x < 3 < 2 < y);
    printf("%d %d^n", 1 <= 1 >= 1, x <= x >= x);
    count = 0;
    printf("%d ", 0 < next(3) < 5);
    printf("%d^n", count);
    new i;
    for (i = 0; i < 4; i++)
        printf("%d", 1 <= i <= 2);
    print("^n");
}

/* expect
status: 0
output:
1 0 1
1 0 0
0 1 0
0 0 1
1 0 1
1 0
1 0 0
1 1
1 1
0110
*/
