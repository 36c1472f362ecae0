// User-defined operators on a tag of the script: binary, unary, comparisons with the tag bool, mixed
// operands on either side, increments, and a prototype before the definition.
#include <amxrun>

forward Money:operator*(Money:a, b);

Money:operator+(Money:a, Money:b)
    return Money:(_:a + _:b);

Money:operator-(Money:a, Money:b)
    return Money:(_:a - _:b);

Money:operator-(Money:a)
    return Money:(-_:a);

Money:operator*(Money:a, b)
    return Money:(_:a * b);

Money:operator*(a, Money:b)
    return b * a;

bool:operator<(Money:a, Money:b)
    return _:a < _:b;

bool:operator==(Money:a, Money:b)
    return _:a == _:b;

bool:operator!(Money:a)
    return _:a == 0;

Money:operator++(Money:a)
    return Money:(_:a + 100);

cents(Money:m)
    return _:m;

main()
{
    new Money:price = Money:250;
    new Money:tax = Money:30;
    printf("%d %d %d^n", cents(price + tax), cents(price - tax), cents(-price));
    printf("%d %d^n", cents(price * 3), cents(2 * price));
    printf("%d %d %d %d^n", price < tax, tax < price, price == Money:250, !price);
    price++;
    printf("%d %d^n", cents(price), !Money:0);
}

/* expect
status: 0
output:
280 220 -250
750 500
0 1 1 0
350 1
*/
