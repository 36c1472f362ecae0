// if with and without else (braced or not), else-if chains (returning, and choosing a statement in a loop),
// nested ifs (an else belongs to the nearest if), comma lists as conditions (the last expression decides) and
// conditions of every kind of value.
#include <amxrun>

classify(x)
{
    if (x < 0)
        return -1;
    else if (x == 0)
        return 0;
    else if (x < 10)
        return 1;
    return 2;
}

main()
{
    for (new i = -1; i <= 11; i += 4)
        printf("%d:%d ", i, classify(i));
    print("^n");

    new a = 1, b = 0;
    if (a)
        if (b)
            print("a and b^n");
        else
            print("a, not b^n");

    if (b)
        print("wrong^n");
    if (!b)
        print("not b^n");

    new count = 0;
    if (count++, count == 1)
        printf("comma list: %d^n", count);

    new arr[3] = {0, 5, 0};
    if (arr[1])
        print("cell^n");
    if (arr[0] || arr[2])
        print("wrong^n");
    else
        print("neither cell^n");

    new s = 0;
    if (a) {
        s = 10;
    } else {
        s = 20;
    }
    printf("s=%d^n", s);

    for (new i = 0; i < 5; i++)
    {
        if (i == 0)
            print("zero^n");
        else if (i % 2 == 1)
            printf("%d odd^n", i);
        else
            printf("%d even^n", i);
    }
    new x = 7;
    if (x > 5)
    {
        print("big^n");
    }
    if (x > 10)
        print("huge^n");
    print("done^n");
}

/* expect
status: 0
output:
-1:-1 3:1 7:1 11:2 
a, not b
not b
comma list: 1
cell
neither cell
s=10
zero
1 odd
2 even
3 odd
4 even
big
done
*/
