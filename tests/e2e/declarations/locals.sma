// Local variables: a zero fill, a fill with one value, a zero fill and a copy of literal cells, progressions,
// two-dimensional arrays with their indirection tables, strings, arrays declared anew in a loop, shadowing
// in nested blocks, and static locals that keep their values between calls.
#include <amxrun>

counter()
{
    static calls;
    static n = 5;
    static history[3] = {1, 2, 3};
    calls++;
    n += 10;
    history[calls % 3] += 100;
    return calls * 10000 + n * 100 + history[1];
}

show(const values[], count)
{
    for (new i = 0; i < count; i++)
        printf("%d ", values[i]);
    printf("^n");
}

main()
{
    new zero[6];
    new sevens[6] = {7, ...};
    new some[6] = {1, 2};
    new up[6] = {3, 6, ...};
    new grid[2][3];
    new ragged[3][] = {{1}, {2, 3}, {4, 5, 6}};
    new names[3][] = {"ab", "cde", "f"};
    new word[] = "hey";
    new x, y = 3, z = y * 2;
    show(zero, sizeof zero);
    show(sevens, sizeof sevens);
    show(some, sizeof some);
    show(up, sizeof up);
    grid[1][2] = 9;
    printf("%d %d %d %d^n", grid[0][0], grid[0][2], grid[1][0], grid[1][2]);
    printf("%d %d %d %d^n", ragged[0][0], ragged[1][1], ragged[2][0], ragged[2][2]);
    printf("%s %s %s %s %d^n", names[0], names[1], names[2], word, sizeof word);
    printf("%d %d %d^n", x, y, z);
    {
        new y = 100;
        printf("inner %d^n", y);
    }
    printf("outer %d^n", y);
    for (new round = 0; round < 3; round++) {
        new fresh[4] = {1, 1, 1, 1};
        new total = 0;
        fresh[round] += round;
        for (new i = 0; i < 4; i++)
            total += fresh[i];
        printf("round %d total %d^n", round, total);
    }
    printf("%d^n", counter());
    printf("%d^n", counter());
    printf("%d^n", counter());
}

/* expect
status: 1
warning 219 at 45
output:
0 0 0 0 0 0 
7 7 7 7 7 7 
1 2 0 0 0 0 
3 6 9 12 15 18 
0 0 0 9
1 3 4 6
ab cde f hey 4
0 3 6
inner 100
outer 3
round 0 total 4
round 1 total 5
round 2 total 6
11602
22602
33602
*/
