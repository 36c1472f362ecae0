// Rows of two-dimensional arrays (global, local, argument; the row's address is the table's cell plus its
// offset) and elements at constant indexes passed as arguments, by value and by reference, global and local.
#include <amxrun>

new grid[3][2] = {{1, 2}, {3, 4}, {5, 6}};
new line[4] = {10, 20, 30, 40};

sum_row(const row[], n)
{
    new total = 0;
    for (new i = 0; i < n; i++)
        total += row[i];
    return total;
}

corner(const m[][], r)
{
    return m[r][1] + m[0][0];
}

set_to(&v, value)
{
    v = value;
}

main()
{
    new local[2][3] = {{7, 8, 9}, {10, 11, 12}};
    new cells[3] = {100, 200, 300};
    new r = 2;
    printf("%d %d %d^n", grid[1][0], grid[r][1], local[r - 1][2]);
    printf("%d %d %d^n", sum_row(grid[2], 2), sum_row(local[1], 3), corner(grid, r));
    printf("%d %d %d %d^n", sum_row(line, line[0] / 10), line[2], cells[1], cells[2]);
    set_to(line[3], 44);
    set_to(cells[0], 101);
    set_to(grid[1][1], 41);
    printf("%d %d %d %d^n", line[3], cells[0], grid[1][1], sum_row(grid[1], 2));
    printf("%d %d^n", line[1] + cells[2], grid[0][1] * local[0][0]);
}

/* expect
status: 0
output:
3 6 12
11 33 7
10 30 200 300
44 101 41 44
320 14
*/
