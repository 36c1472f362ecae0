// Rationals through the Float tag of <float>: literals, their negation at compile time, and the operators
// of the tag, which call the machine's floating-point natives, also with an integer on either side.
#include <amxrun>
#include <float>

Float:area(Float:r)
{
    return 3.0 * r * r;
}

main()
{
    new Float:a = 1.5, Float:b = -0.25;
    printf("%.2f %.2f %.2f %.2f^n", a + b, a - b, a * b, a / b);
    printf("%.2f %.2f %.2f^n", -a, -b, -2.5);
    printf("%.2f %.2f %.2f %.2f^n", a + 1, 2 - a, a * 2, 3 / a);
    printf("%.3f^n", area(2.0));
    printf("%d %d %d %d^n", a > b, a < b, a == 1.5, a != 1.5);
    printf("%d %d^n", a > 1, 2 < a);
    new Float:c = a;
    c++;
    printf("%.1f ", c);
    c--;
    --c;
    printf("%.1f ", c);
    c += 2.0;
    c *= a;
    printf("%.2f^n", c);
    printf("%d %d %d^n", floatround(a * 3.0), floatround(-a), floatround(10.0 / 4.0, floatround_floor));
    printf("%d %d^n", !a, !(a - 1.5));
    new Float:values[3] = {1.0, 2.5, 4.0};
    new Float:sum = 0.0;
    for (new i = 0; i < 3; i++)
        sum += values[i];
    printf("%.1f %x^n", sum, -0.0);
}

/* expect
status: 0
output:
1.25 1.75 -0.38 -6.00
-1.50 0.25 -2.50
2.50 0.50 3.00 2.00
12.000
1 0 1 0
1 0
2.5 0.5 3.75
5 -2 2
0 1
7.5 80000000
*/
