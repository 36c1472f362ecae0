// Both indices of a two-dimensional array are checked: a row number past the last row stops the program.
#include <amxrun>

new table[2][3];

main()
{
    new r = 1, c = 2;
    table[r][c] = 5;
    printf("%d^n", table[r][c]);
    r = 2;
    printf("%d^n", table[r][0]);
}

/* expect
status: 0
runerror: bounds
output:
5
*/
