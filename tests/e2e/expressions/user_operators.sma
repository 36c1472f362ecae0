// A tag with operators written in the script: its values are kept in hundredths. The operators replace the
// machine's instructions where the tags select them; a commutative operator also serves its operands in the
// other order; inside an operator's body the same operator on the same tags is the machine's own.
#include <amxrun>

stock Fixed:fixed(value)
{
    return Fixed:(value * 100);
}

stock Fixed:operator+(Fixed:a, Fixed:b)
{
    return Fixed:(_:a + _:b);
}

stock Fixed:operator-(Fixed:a, Fixed:b)
{
    return a - b;  // the built-in subtraction: this is the operator's own body
}

stock Fixed:operator*(Fixed:a, Fixed:b)
{
    return Fixed:(_:a * _:b / 100);
}

stock Fixed:operator*(Fixed:a, b)
{
    return Fixed:(_:a * b);
}

stock Fixed:operator/(Fixed:a, Fixed:b)
{
    return Fixed:(_:a * 100 / _:b);
}

stock Fixed:operator-(Fixed:a)
{
    return Fixed:(-_:a);
}

stock Fixed:operator++(Fixed:a)
{
    return Fixed:(_:a + 100);
}

stock bool:operator<(Fixed:a, Fixed:b)
{
    return _:a < _:b;
}

stock bool:operator==(Fixed:a, Fixed:b)
{
    return _:a / 100 == _:b / 100;  // equal in whole units
}

show(Fixed:value)
{
    new v = _:value;
    if (v < 0) {
        print("-");
        v = -v;
    }
    printf("%d.%02d ", v / 100, v % 100);
}

main()
{
    new Fixed:a = fixed(3), Fixed:b = Fixed:150;
    show(a + b);
    show(a - b);
    show(a * b);
    show(a / b);
    show(-a);
    print("^n");
    show(a * 4);
    show(4 * a);
    new Fixed:c = a;
    c++;
    show(c);
    ++c;
    show(c);
    show(c++);
    show(++c);
    print("^n");
    printf("%d %d %d %d %d^n", a < b, b < a, a < b < c, b < a < c, b < a < a);
    printf("%d %d^n", Fixed:301 == a, Fixed:399 == a);
    new Fixed:arr[2];
    arr[0] = a;
    arr[1] = b;
    arr[0]++;
    ++arr[1];
    arr[0] = arr[0] + arr[1];
    show(arr[0]);
    show(arr[1]);
    c = a;
    c += b;
    show(c);
    c = -(a + b) * 2;
    show(c);
    print("^n");
}

/* expect
status: 0
output:
4.50 1.50 4.50 2.00 -3.00 
12.00 12.00 4.00 5.00 5.00 7.00 
0 1 0 1 0
1 1
6.50 2.50 4.50 -9.00 
*/
