// Arrays whose initialisers leave long runs of zeros: rows of a two-dimensional array padded to their length,
// static locals, zero series and default values. The data after each run must land where it belongs.
#include <amxrun>

new grid[3][100] = {{1, 2, 3}, {4}, {5, 6}};
new after[4] = {7, 8, 9, 10};
new zeros[70] = {0, ...};
new fives[40] = {5, ...};

sum_row(const row[], size)
{
    new sum = 0;
    for (new i = 0; i < size; i++)
        sum += row[i];
    return sum;
}

count_zeros(const row[], size)
{
    new n = 0;
    for (new i = 0; i < size; i++)
        if (row[i] == 0)
            n++;
    return n;
}

statics(step)
{
    static padded[200] = {1, 2};
    static plain[300];
    static table[2][64] = {{1}, {2, 3}};
    padded[199] += step;
    plain[150] += step * 2;
    table[1][63] += step * 3;
    printf("%d %d %d %d %d %d^n", padded[0], padded[1], padded[199], plain[150], table[1][1], table[1][63]);
    printf("%s^n", "after the statics");
}

locals()
{
    new rows[2][80] = {{1, 2}, {3}};
    new blank[100] = {0, ...};
    new series[50] = {3, ...};
    printf("%d %d %d %d^n", sum_row(rows[0], 80), sum_row(rows[1], 80), count_zeros(rows[1], 80), rows[1][0]);
    printf("%d %d %d^n", count_zeros(blank, 100), sum_row(series, 50), series[49]);
    printf("%s^n", "after the locals");
}

defaults(const m[2][40] = {{1}, {2, 2}}, const label[] = "defaults")
{
    printf("%s %d %d %d^n", label, sum_row(m[0], 40), sum_row(m[1], 40), count_zeros(m[1], 40));
}

main()
{
    printf("%d %d %d^n", sum_row(grid[0], 100), sum_row(grid[1], 100), sum_row(grid[2], 100));
    printf("%d %d %d %d^n", grid[0][2], grid[1][0], grid[2][1], grid[2][99]);
    printf("%d %d %d^n", count_zeros(grid[0], 100), count_zeros(grid[1], 100), count_zeros(grid[2], 100));
    printf("%d %d %d %d^n", after[0], after[1], after[2], after[3]);
    printf("%d %d %d^n", count_zeros(zeros, 70), sum_row(fives, 40), fives[39]);
    statics(1);
    statics(10);
    locals();
    defaults();
    defaults(_, "again");
}

/* expect
status: 0
output:
6 4 11
3 4 6 0
97 99 98
7 8 9 10
70 200 5
1 2 1 2 3 3
after the statics
1 2 11 22 3 33
after the statics
3 3 79 3
100 150 3
after the locals
defaults 1 4 38
again 1 4 38
*/
