// Conditions whose comparison, "!", "&&" or "||" the optimiser turns into one jump, in every statement that
// tests, with both outcomes, and the chains and operators around them that still need the registers.
#include <amxrun>

new g = 7, h = -3;

bool:operator<(Tag:a, Tag:b)
{
    return _:a + 1 < _:b + 1;
}

count_if(a, b)
{
    new n = 0;
    if (a < b) n += 1;
    if (a <= b) n += 2;
    if (a > b) n += 4;
    if (a >= b) n += 8;
    if (a == b) n += 16;
    if (a != b) n += 32;
    if (a < 5) n += 64;
    if (g > a) n += 128;
    if (h >= b) n += 256;
    if (a + 1 < b - 1) n += 512;
    if (!a) n += 1024;
    return n;
}

logic(a, b, c)
{
    new n = 0;
    if (a && b) n += 1;
    if (a || b) n += 2;
    if (a && b && c) n += 4;
    if (a || b || c) n += 8;
    if ((a || b) && c) n += 16;
    if (a < b && b < c) n += 32;
    if (a == 0 || b > c) n += 64;
    if (!(a && b)) n += 128;
    assert a == a && b == b;
    assert a != a || c == c;
    return n;
}

main()
{
    new i, total = 0;
    printf("%d %d %d^n", count_if(1, 2), count_if(2, 2), count_if(3, -2));
    printf("%d %d %d^n", count_if(0, 0), count_if(-5, 7), count_if(7, -3));
    printf("%d %d %d %d^n", logic(0, 0, 0), logic(1, 0, 1), logic(1, 2, 3), logic(0, 5, 1));
    for (i = 0; i < 10; i++)
        if (i % 3 == 0 && i != 6) total += i;
    printf("%d^n", total);
    i = 0;
    while (i < 100 && i * i < 50) i++;
    printf("%d^n", i);
    i = 20;
    do i -= 3; while (i > 4 || i == 0);
    printf("%d^n", i);
    // Chains of comparisons keep the right operand in ALT from one link to the next.
    new x = 2, y = 4, z = 6;
    if (x < y < z) print("chain up^n");
    if (x < z < y) print("wrong^n"); else print("chain broken^n");
    if (0 <= x - 2 < y - 3 <= z - 5) print("chain with sums^n");
    // A test inside an expression: ?: and a logical chain as values.
    printf("%d %d %d^n", x < y ? 10 : 20, (x > y || z == 6) ? 1 : 2, _:(x < y) + _:(y < x) * 2);
    new v = x < y && y < z;
    new w = x > y || y > z;
    printf("%d %d^n", v, w);
    // A user-defined comparison in a condition and in a chain.
    new Tag:p = Tag:1, Tag:q = Tag:2, Tag:r = Tag:3;
    if (p < q) print("tag less^n");
    if (p < q < r) print("tag chain^n");
    if (q < p) print("wrong^n");
}

/* expect
status: 0
output:
227 218 236
1242 739 300
192 154 63 218
12
8
2
chain up
chain broken
chain with sums
10 1 1
1 0
tag less
tag chain
*/
