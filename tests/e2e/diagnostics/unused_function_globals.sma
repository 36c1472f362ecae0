// A global that only an unused function refers to is never used; one that a used function reads too keeps
// its value and its use.
#include <amxrun>

new only_lonely;
new shared = 5;

lonely()
{
    only_lonely = 1;
    shared = 2;
}

show()
{
    printf("%d^n", shared);
}

main()
{
    show();
}

/* expect
status: 1
warning 203 at 31
warning 203 at 31
output:
5
*/
