// Declaration errors are reported at their lines, and the compilation goes on to find the later ones. After
// an error the rest of its statement reports nothing more; a ";" or a keyword ends that.
#include <amxrun>

new a[2][3][4];
new b, b;
const C = 1;
new C;
}
new {
enum { 5 }
main()
{
    new d[3] = {1, 2, 3, 4};
    new e[] = {1, ...};
    new @f;
    new g, g;
    printf("%d %d^n", d[0], e[0], @f, g, b);
}

/* expect
status: 2
// the third dimension abandons the declaration; its ";" stands alone at the top level
error 53 at 5
error 10 at 5
error 21 at 6
error 21 at 8
error 54 at 9
error 20 at 10
error 20 at 11
error 18 at 14
error 41 at 15
error 56 at 16
error 21 at 17
// the first "g" is hidden by the second one at once
warning 203 at 19
*/
