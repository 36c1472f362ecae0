// Global arrays: initialised, zero-filled and two-dimensional; reading, writing and incrementing elements.
#include <amxrun>

new primes[5] = {2, 3, 5, 7, 11};
new counts[4];
new total = 100;
new grid[2][3] = {{1, 2, 3}, {4, 5, 6}};

main()
{
    new sum = 0;
    for (new i = 0; i < sizeof primes; i++)
        sum += primes[i];
    printf("%d %d^n", sum, sizeof primes);
    for (new i = 0; i < 10; i++)
        counts[i % 4]++;
    printf("%d %d %d %d^n", counts[0], counts[1], counts[2], counts[3]);
    primes[4] = 13;
    total -= primes[4];
    printf("%d %d^n", primes[4], total);
    grid[0][1] = grid[1][2] * 10;
    printf("%d %d %d^n", grid[1][2], grid[0][1], grid[1][0]);
}

/* expect
status: 0
output:
28 5
3 3 2 2
13 87
6 60 4
*/
