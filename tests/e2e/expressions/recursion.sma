// Recursive functions, mutual recursion through a forward declaration, and calls used before the called
// function's definition.
#include <amxrun>

forward is_odd(n);

main()
{
    printf("%d %d %d^n", factorial(1), factorial(5), factorial(10));
    printf("%d %d^n", fib(1), fib(20));
    printf("%d %d^n", is_even(10), is_odd(7));
    printf("%d^n", ackermann(2, 3));
    printf("%d^n", gcd(1071, 462));
}

factorial(n)
{
    return n <= 1 ? 1 : n * factorial(n - 1);
}

fib(n)
{
    if (n < 2)
        return n;
    return fib(n - 1) + fib(n - 2);
}

is_even(n)
{
    return n == 0 ? 1 : is_odd(n - 1);
}

is_odd(n)
{
    return n == 0 ? 0 : is_even(n - 1);
}

ackermann(m, n)
{
    if (m == 0)
        return n + 1;
    if (n == 0)
        return ackermann(m - 1, 1);
    return ackermann(m - 1, ackermann(m, n - 1));
}

gcd(a, b)
{
    return b == 0 ? a : gcd(b, a % b);
}

/* expect
status: 0
output:
1 120 3628800
1 6765
1 1
9
21
*/
