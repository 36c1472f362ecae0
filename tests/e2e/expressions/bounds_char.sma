// A character index is checked against the characters the array holds: four per cell with 8-bit characters.
#include <amxrun>

main()
{
    new s[8 char] = !"abcdefg";
    new i = 7;
    printf("%d^n", s{i});
    i = 8;
    printf("%d^n", s{i});
}

/* expect
status: 0
runerror: bounds
output:
0
*/
