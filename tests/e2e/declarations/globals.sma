// Global variables: consecutive addresses, initialisers, progressions, sizes from initialisers and strings,
// two-dimensional arrays with rows of equal and of different lengths, public and const variables.
#include <amxrun>

new a, b[3], c[] = {1, 2};
new up[5] = {1, 2, ...};
new down[6] = {10, 8, ...};
new same[4] = {9, ...};
new partial[4] = {5, 6};
new m[2][3] = {{1, 2, 3}, {4, 5, 6}};
new ragged[2][] = {{1, 2}, {3, 4, 5}};
new blank[2][3];
new greeting[] = "hello";
new packed[] = !"abcdefg";
new const limit = 12;
public score = 40;
new Float:ratio;
new x = 3, y = -4, z;

main()
{
    a = 7;
    b[0] = 1;
    b[2] = 3;
    printf("%d %d %d %d %d %d^n", a, b[0], b[1], b[2], c[0], c[1]);
    printf("sizes %d %d %d %d %d^n", sizeof b, sizeof c, sizeof greeting, sizeof packed, sizeof m);
    printf("up %d %d %d %d %d^n", up[0], up[1], up[2], up[3], up[4]);
    printf("down %d %d %d %d %d %d^n", down[0], down[1], down[2], down[3], down[4], down[5]);
    printf("same %d %d %d %d^n", same[0], same[1], same[2], same[3]);
    printf("partial %d %d %d %d^n", partial[0], partial[1], partial[2], partial[3]);
    printf("m %d %d %d %d %d %d^n", m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2]);
    printf("ragged %d %d %d %d %d^n", ragged[0][0], ragged[0][1], ragged[1][0], ragged[1][1], ragged[1][2]);
    blank[1][2] = 8;
    printf("blank %d %d %d^n", blank[0][0], blank[1][1], blank[1][2]);
    printf("%s %s %c^n", greeting, packed, packed{6});
    score += limit;
    printf("%d %d %d %d %d %d^n", score, limit, _:ratio, x, y, z);
}

/* expect
status: 0
output:
7 1 0 3 1 2
sizes 3 2 6 2 8
up 1 2 3 4 5
down 10 8 6 4 2 0
same 9 9 9 9
partial 5 6 0 0
m 1 2 3 4 5 6
ragged 1 2 3 4 5
blank 0 0 8
hello abcdefg g
52 12 0 3 -4 0
*/
