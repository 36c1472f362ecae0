// A computed index is checked against the highest index of the array (from -d1 on): the last cell can be
// read and written, the one after it stops the program.
#include <amxrun>

new values[4] = {1, 2, 3, 4};

main()
{
    new i = sizeof values - 1;
    values[i] = 40;
    printf("%d^n", values[i]);
    i++;
    printf("%d^n", values[i]);
    print("not reached^n");
}

/* expect
status: 0
runerror: bounds
output:
40
*/
