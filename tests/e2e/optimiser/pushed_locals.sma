// Simple local variables that get their cell by pushing their initial value when the code is optimised:
// from constants, variables, expressions, calls, array elements, without a value, several in one
// declaration, in a loop's first part and in nested blocks. An initialiser that names its own variable keeps
// the cell allocated first: a call in it would push over a cell that is not yet on the stack.
#include <amxrun>

new shared = 40;

twice(v)
{
    return v * 2;
}

set_to(&v, value)
{
    v = value;
    return value;
}

sum3(a, b, c)
{
    new total = a + b + c;
    return total;
}

main()
{
    new a = 7, b = -3, c;
    new d = a * b + 1, e = twice(a), f = shared;
    new row[4] = {10, 20, 30, 40};
    new g = row[2], h = row[a - 5] + row[1];
    new text[] = "hello";
    new ch = text[1];
    printf("%d %d %d %d %d %d %d %d %c^n", a, b, c, d, e, f, g, h, ch);

    // Self-reference: the value stored in the variable must survive the call that follows it.
    new p = 1, q = (q = 2, twice(50), q), r = set_to(r, 9) + r;
    printf("%d %d %d^n", p, q, r);

    for (new i = 3, j = i * 10; i > 0; i--) {
        new k = i + j;
        {
            new k2 = k * 2;
            printf("%d %d ", k, k2);
        }
    }
    printf("^n");

    new x = sum3(a, twice(b), shared), y = x, z;
    z = x - y;
    printf("%d %d %d^n", x, y, z);
}

/* expect
status: 0
output:
7 -3 0 -20 14 40 30 50 e
1 2 18
33 66 32 64 31 62 
41 41 0
*/
