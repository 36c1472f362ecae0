// An assignment to an element passed to "..." passes the value stored (the element's address is no longer at
// hand once the value has been stored), and the element keeps the value. Arguments are evaluated last to first.
#include <amxrun>

main()
{
    new a[3];
    new i = 2;
    new grid[2][2];
    new p[4 char];
    new x;
    printf("%d %d %d^n", a[1] = 5, a[i] = 7, grid[1][0] = 9);
    printf("%d %d %d %d^n", a[1], a[2], grid[1][0], x = 11);
    printf("%c", p{1} = 'q');
    printf("%c^n", p{1});
    printf("%d^n", a[0] = a[1] = 3);
    printf("%d %d^n", a[0], a[1]);
}

/* expect
status: 0
output:
5 7 9
5 7 9 11
qq
3
3 3
*/
