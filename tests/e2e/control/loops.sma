// while, do-while and for loops, break and continue, nested loops.
#include <amxrun>

main()
{
    new n = 10;
    new steps = 0;
    while (n != 1)
    {
        if (n % 2 == 0)
            n = n / 2;
        else
            n = 3 * n + 1;
        steps++;
    }
    printf("steps %d^n", steps);
    new k = 0;
    do {
        k += 3;
    } while (k < 10);
    printf("k %d^n", k);
    new sum = 0;
    for (new i = 0; i < 100; i++)
    {
        if (i % 3 != 0)
            continue;
        if (i > 20)
            break;
        sum += i;
    }
    printf("sum %d^n", sum);
    new total = 0;
    for (new i = 1; i <= 3; i++)
        for (new j = 1; j <= 3; j++)
            total += i * j;
    printf("total %d^n", total);
    for (new i = 3; i > 0; i--)
        printf("%d^n", i);
}

/* expect
status: 0
output:
steps 6
k 12
sum 63
total 36
3
2
1
*/
