// Function calls: arguments and results, recursion, reference arguments, array arguments, default values.
#include <amxrun>

square(x)
{
    return x * x;
}

factorial(n)
{
    if (n <= 1)
        return 1;
    return n * factorial(n - 1);
}

fib(n)
{
    if (n < 2)
        return n;
    return fib(n - 1) + fib(n - 2);
}

swap(&a, &b)
{
    new t = a;
    a = b;
    b = t;
}

sum_of(const values[], count)
{
    new total = 0;
    for (new i = 0; i < count; i++)
        total += values[i];
    return total;
}

scaled(value, factor = 10)
{
    return value * factor;
}

main()
{
    printf("%d %d^n", square(7), square(-3));
    printf("%d^n", factorial(10));
    printf("%d^n", fib(15));
    new p = 1;
    new q = 2;
    swap(p, q);
    printf("%d %d^n", p, q);
    new numbers[] = {4, 8, 15, 16, 23, 42};
    printf("%d^n", sum_of(numbers, sizeof numbers));
    printf("%d %d^n", scaled(4), scaled(4, 3));
}

/* expect
status: 0
output:
49 9
3628800
610
2 1
108
40 12
*/
