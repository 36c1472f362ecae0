// Functions: natives under another name, forward declarations, prototypes, stock and static functions,
// every argument form (values, references, arrays of one and two dimensions, tags and tag lists, constant,
// array and sizeof defaults, "_" for a default, variable arguments) and the implicit return value 0.
#include <amxrun>

native say(const message[]) = print;
forward later(x);
twice(x);

static helper(v) return v + 1;
stock never_called() return 99;

defaults(a, b = 10, const list[] = {1, 2, 3}, n = sizeof list, &out = 0)
{
    out = a + b;
    return a + b + list[n - 1] + n;
}

swap(&p, &q)
{
    new t = p;
    p = q;
    q = t;
}

corner(const m[2][3])
    return m[1][2] * 10 + m[0][0];

tagged({Float, _}:value)
    return _:value;

count(first, ...)
    return first;

nothing(x)
{
    x++;
}

twice(x)
    return 2 * x;

main()
{
    say("natives by another name^n");
    new out = -1;
    printf("%d %d^n", defaults(1), defaults(1, 2));
    printf("%d %d^n", defaults(1, _, _, _, out), out);
    new short[] = {5, 6};
    printf("%d^n", defaults(0, 0, short));
    printf("%d^n", defaults(.a = 2, .b = 3));
    new p = 1, q = 2;
    swap(p, q);
    printf("%d %d^n", p, q);
    new grid[2][3] = {{7, 0, 0}, {0, 0, 4}};
    printf("%d %d %d^n", corner(grid), tagged(Float:9), tagged(8));
    new none = nothing(5);
    printf("%d %d %d^n", count(1), count(2, 3, 4), none);
    printf("%d %d %d^n", helper(1), twice(21), later(3));
}

later(x)
    return x * 100;

/* expect
warning 218 at 8
warning 209 at 57
output:
natives by another name
17 9
17 11
8
11
2 1
47 9 8
1 2 0
2 42 300
*/
