// Calls with every argument form: positional and named arguments, "_" for a default, defaults of values,
// references and arrays, "sizeof" defaults, reference and array arguments. Arguments are computed from the
// last position to the first, whatever order the call names them in.
#include <amxrun>

three(a, b = 20, c = 30)
{
    printf("%d %d %d^n", a, b, c);
}

swap(&x, &y)
{
    new t = x;
    x = y;
    y = t;
}

addto(&total = 0, amount = 1)
{
    total += amount;
    return total;
}

fill(arr[], value, size = sizeof arr)
{
    for (new i = 0; i < size; i++)
        arr[i] = value;
    return size;
}

total(const arr[] = {1, 2, 3}, size = sizeof arr)
{
    new t = 0;
    for (new i = 0; i < size; i++)
        t += arr[i];
    return t;
}

scratch(arr[4] = {9, 9, 9, 9})
{
    arr[0] = 0;  // a copy on the heap: the default stays as it is
    return arr[0] + arr[1] + arr[2] + arr[3];
}

matrix(m[2][3])
{
    return m[1][2] + m[0][0];
}

order(a, b, c)
{
    printf("%d%d%d ", a, b, c);
}

new counter;

tick()
{
    return ++counter;
}

main()
{
    three(1);
    three(1, 2);
    three(1, 2, 3);
    three(1, _, 3);
    three(.c = 7, .a = 5);
    three(4, .c = 6);
    new p = 1, q = 2;
    swap(p, q);
    printf("%d %d^n", p, q);
    new arr[3] = {10, 20, 30};
    swap(arr[0], arr[2]);
    printf("%d %d %d^n", arr[0], arr[1], arr[2]);
    new t = 10;
    printf("%d ", addto(t));
    printf("%d ", addto(t, 5));
    printf("%d ", addto());
    printf("%d ", addto(.amount = 4));
    printf("%d^n", t);
    new buf[5];
    printf("%d %d %d^n", fill(buf, 7), buf[4], fill(buf, 3, 2));
    printf("%d %d^n", buf[0], buf[4]);
    printf("%d %d %d^n", total(), total(buf), total(arr, 2));
    printf("%d %d^n", scratch(), scratch());
    new m[2][3] = {{1, 2, 3}, {4, 5, 6}};
    printf("%d^n", matrix(m));
    order(tick(), tick(), tick());
    order(.c = tick(), .a = tick(), .b = tick());
    print("^n");
}

/* expect
status: 0
output:
1 20 30
1 2 30
1 2 3
1 20 3
5 20 7
4 20 6
2 1
30 20 10
11 16 1 4 16
5 7 2
7 7
6 35 50
27 27
7
321 654 
*/
