// A variable declared in the first part of a for lives only as long as the loop: its cell is released after
// the loop and its name can be declared again. Blocks release their variables when they end, also when left
// by break, continue, return or goto, so a loop that declares an array in its body a million times does not
// use up the stack.
#include <amxrun>

sum_to(n)
{
    new s = 0;
    for (new i = 1; i <= n; i++) {
        new big[100];
        big[i % 100] = i;
        s += big[i % 100];
        if (s > 1000000)
            return -1;
    }
    return s;
}

main()
{
    for (new i = 0; i < 2; i++)
        printf("first i %d^n", i);
    for (new i = 10; i < 12; i++)
        printf("second i %d^n", i);
    new i = 42;
    printf("i after the loops %d^n", i);

    new hits = 0;
    for (new k = 0; k < 1000000; k++) {
        new arr[16];
        arr[k % 16] = k;
        if (k % 2)
            continue;
        new more[8];
        more[0] = arr[k % 16];
        if (more[0] == 999998)
            break;
        hits++;
    }
    printf("hits %d^n", hits);

    new n = 0;
    while (n < 1000000) {
        new cells[4] = {1, 2, 3, 4};
        n += cells[0];
    }
    printf("n %d^n", n);

    new m = 0;
again:
    {
        new tmp[32];
        tmp[0] = m;
        m = tmp[0] + 1;
        if (m < 200000)
            goto again;
    }
    printf("m %d^n", m);

    printf("sum %d^n", sum_to(100));
    for (new r = 0; r < 300000; r++)
        sum_to(2);
    print("done^n");
}

/* expect
output:
first i 0
first i 1
second i 10
second i 11
i after the loops 42
hits 499999
n 1000000
m 200000
sum 5050
done
*/
