// Compound assignments on variables, references, array cells and packed characters; chained "=" assigns
// from the right; the value of an assignment is the stored value.
#include <amxrun>

new g = 100;

bump(&ref)
{
    ref += 5;
    ref *= 2;
}

main()
{
    new a = 20;
    a += 3;
    printf("%d ", a);
    a -= 5;
    printf("%d ", a);
    a *= 4;
    printf("%d ", a);
    a /= 7;
    printf("%d ", a);
    a %= 4;
    printf("%d ", a);
    a = -17;
    a /= 5;
    printf("%d ", a);
    a = -17;
    a %= 5;
    printf("%d^n", a);
    a = 6;
    a &= 3;
    printf("%d ", a);
    a |= 8;
    printf("%d ", a);
    a ^= 15;
    printf("%d ", a);
    a <<= 3;
    printf("%d ", a);
    a >>= 1;
    printf("%d ", a);
    a = -64;
    a >>>= 26;
    printf("%d^n", a);
    g -= 1;
    bump(g);
    printf("%d^n", g);
    new arr[4] = {1, 2, 3, 4};
    new i = 2;
    arr[i] += 10;
    arr[0] *= arr[3];
    arr[i + 1] -= arr[i];
    printf("%d %d %d %d^n", arr[0], arr[1], arr[2], arr[3]);
    new b, c;
    a = b = c = 7;
    printf("%d %d %d^n", a, b, c);
    a = (b = 3) + (c = 4);
    printf("%d %d %d^n", a, b, c);
    a = 1;
    a += a += 2;
    printf("%d^n", a);
    new p[8 char] = !"abc";
    p{1} += 1;
    p{2} -= 2;
    printf("%c%c%c^n", p{0}, p{1}, p{2});
}

/* expect
status: 0
output:
23 18 72 10 2 -4 3
2 10 5 40 20 63
208
4 2 13 -9
7 7 7
7 3 4
4
aca
*/
