// A native named without a call in a function that is never used: the function is dropped, its error 29 is
// not reported, and the native must not appear in the file's natives table, which holds only the natives
// the program calls (a native the host lacks would make the program fail to load).
#include <amxrun>

native not_provided();

unused()
{
    new x = not_provided;
    return x;
}

main()
{
    printf("y^n");
}

/* expect
status: 1
warning 203 at 25
output:
y
*/
