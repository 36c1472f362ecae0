// Arrays of one and two dimensions: indexing with constants and computed indices, rows of a two-dimensional
// array passed on and assigned, whole arrays assigned from arrays, strings and literal lists, and sizeof.
#include <amxrun>

new grid[3][4];
new list[5] = {10, 20, 30, 40, 50};

sum(const a[], n)
{
    new total = 0;
    for (new i = 0; i < n; i++)
        total += a[i];
    return total;
}

main()
{
    for (new r = 0; r < 3; r++)
        for (new c = 0; c < 4; c++)
            grid[r][c] = r * 10 + c;
    printf("%d %d %d^n", grid[0][0], grid[1][2], grid[2][3]);
    new r = 2, c = 1;
    printf("%d %d^n", grid[r][c], grid[r - 1][c + 2]);
    printf("%d %d %d^n", sum(grid[1], 4), sum(list, 5), sum(list[2], 3));
    printf("%d %d^n", sizeof list, sizeof grid);
    new copy[5];
    copy = list;
    list[0] = 99;
    printf("%d %d %d^n", copy[0], copy[4], list[0]);
    new row[4] = {7, 7, 7, 7};
    grid[1] = row;
    printf("%d %d^n", grid[1][0], grid[1][3]);
    new s[10];
    s = "hello";
    print(s);
    printf(" %d %d^n", s[4], s[5]);
    copy = {5, 4, 3, 2, 1};
    printf("%d %d^n", copy[0], copy[4]);
    new other[3][4];
    other = grid;
    grid[2][2] = -1;
    printf("%d %d^n", other[2][2], grid[2][2]);
    new idx[3] = {2, 0, 1};
    printf("%d^n", list[idx[idx[0]]]);
    printf("%d^n", list[sizeof list - 1]);
}

/* expect
status: 0
output:
0 12 23
21 13
46 150 120
5 15
10 50 99
7 7
hello 111 0
5 1
22 -1
20
50
*/
