// The conditional operator "?:": only the chosen branch is computed, it nests to the right, and it chooses
// between arrays as well as values.
#include <amxrun>

new calls;

pick(value)
{
    calls++;
    return value;
}

main()
{
    new a = 3, b = 8;
    printf("%d %d^n", a < b ? a : b, a > b ? a : b);
    printf("%d^n", a ? 10 : 20);
    calls = 0;
    new r = a == 3 ? pick(1) : pick(2);
    printf("%d %d^n", r, calls);
    new i;
    for (i = 0; i < 4; i++)
        printf("%d ", i == 0 ? 100 : i == 1 ? 200 : i == 2 ? 300 : 400);
    print("^n");
    new x = (a < b ? a : b) * 10 + (a ? 1 : 2);
    printf("%d^n", x);
    print(a > b ? "greater^n" : "not greater^n");
    new s[] = "first", t[] = "second";
    print(a < b ? s : t);
    print("^n");
    b = a ? a + 1 : a - 1;
    printf("%d^n", b);
}

/* expect
status: 0
output:
3 8
10
1 1
100 200 300 400 
31
not greater
first
4
*/
