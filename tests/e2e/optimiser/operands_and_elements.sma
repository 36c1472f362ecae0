// Operands the optimiser folds into fewer instructions: elements at constant and computed indexes (read,
// written, compound-assigned, incremented), constants added, subtracted and multiplied, shifts, and call
// arguments pushed straight from where they are.
#include <amxrun>

new table[5] = {10, 20, 30, 40, 50};
new grid[3][2] = {{1, 2}, {3, 4}, {5, 6}};
new gv = 9;

sum3(a, b, c)
{
    return a * 100 + b * 10 + c;
}

bump(&r, arr[], n)
{
    r += n;
    arr[1] -= n;
    arr[n] = arr[0] - 1;
    return arr[1] + arr[n];
}

main()
{
    new local[4] = {1, 2, 3, 4};
    new i = 2, k = 3;
    printf("%d %d %d %d^n", table[0], table[4], local[0], local[3]);
    table[1] = 21;
    local[2] = table[1] - 1;
    table[3] += 5;
    local[1] *= 7;
    table[2]++;
    --local[0];
    printf("%d %d %d %d %d %d^n", table[1], local[2], table[3], local[1], table[2], local[0]);
    printf("%d %d %d^n", table[i], local[k], table[i + 1] - local[k - 2]);
    table[i & 3] = local[(k + 1) % 4] + 100;
    printf("%d %d^n", table[2], grid[2][1] + grid[i - 1][0] * 10);
    grid[1][1] = grid[0][0] + grid[2][0];
    printf("%d^n", grid[1][1]);
    // Constants: subtracting is adding the negation, which wraps like the subtraction.
    new m = -2147483647 - 1;
    printf("%d %d %d %d^n", i - 1, i - -5, m - 1 < 0, k - 0x80000000);
    printf("%d %d %d %d^n", i + 40, k * 6, i << 4, -k >>> 28);
    printf("%d %d^n", (k - 1) * (i - 7), gv - i - k);
    // Arguments of every kind of operand, a call's result as an operand, calls inside arguments.
    new zero = 0;
    printf("%d %d %d^n", sum3(gv, i, 0), sum3(1, k, zero), gv + sum3(i, k, gv));
    printf("%d^n", sum3(sum3(0, 0, i), k - 1, table[0] / 10));
    new r = 5;
    printf("%d ", bump(r, local, 3));
    printf("%d %d %d^n", r, local[1], local[3]);
    printf("%d %d^n", i * 3 + 1, (i + k) * (k - i));
}

/* expect
status: 0
output:
10 50 1 4
21 20 45 14 31 0
31 4 31
100 36
6
1 7 0 -2147483645
42 18 32 15
-10 4
920 130 248
221
10 8 11 -1
7 5
*/
