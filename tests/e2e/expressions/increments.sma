// Prefix increments give the new value and postfix ones the old value, on variables, references, global
// variables, array cells and packed characters. Arguments are computed from the last to the first.
#include <amxrun>

new g = 10;

twice(&r)
{
    r++;
    ++r;
    return r--;
}

main()
{
    new a = 5;
    printf("%d ", a++);
    printf("%d ", a);
    printf("%d ", ++a);
    printf("%d ", a--);
    printf("%d ", --a);
    printf("%d^n", a);
    printf("%d %d ", g++, ++g);
    printf("%d^n", g);
    new r = twice(g);
    printf("%d %d^n", r, g);
    new arr[3] = {7, 8, 9};
    new i = 1;
    printf("%d ", arr[i]++);
    printf("%d ", ++arr[i]);
    printf("%d ", arr[2]--);
    printf("%d ", --arr[0]);
    printf("%d %d %d^n", arr[0], arr[1], arr[2]);
    new s[4 char] = !"az";
    printf("%c ", s{0}++);
    printf("%c ", ++s{0});
    printf("%c ", s{1}--);
    printf("%c^n", s{1});
    new j = 0;
    arr[j++] = 50;
    arr[++j] = 60;
    printf("%d %d %d %d^n", arr[0], arr[1], arr[2], j);
}

/* expect
status: 0
output:
5 6 7 7 5 5
11 11 12
14 13
8 10 9 6 6 10 8
a c z y
50 10 60 2
*/
