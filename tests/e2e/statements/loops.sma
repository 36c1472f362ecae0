// while, do-while and for loops; break and continue in each, and in nested loops (they act on the innermost);
// loops that never run their body; for with every part left out; loops that count down or run until a
// computed value settles.
#include <amxrun>

// Loops whose bodies decide how often they run, each leaving a count behind.
counted_loops()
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

main()
{
    new i = 0;
    while (i < 5) {
        i++;
        if (i == 2)
            continue;
        if (i == 4)
            break;
        printf("while %d^n", i);
    }

    new n = 10;
    do {
        n--;
        if (n % 2)
            continue;
        printf("do %d^n", n);
    } while (n > 5);

    new once = 0;
    do
        once++;
    while (once > 100);
    printf("a do body runs once: %d^n", once);

    new never = 0;
    while (never > 0)
        never = 99;
    for (new k = 0; k < 0; k++)
        never = 99;
    printf("bodies that never ran: %d^n", never);

    for (new a = 0, b = 10; a < b; a += 3, b -= 3)
        printf("for %d %d^n", a, b);

    new j = 0;
    for (;;) {
        if (++j > 3)
            break;
    }
    printf("for(;;) left at %d^n", j);

    new x;
    for (x = 5; x; x--) {
    }
    printf("for without declaration ends at %d^n", x);

    for (new r = 0; r < 3; r++) {
        for (new c = 0; c < 4; c++) {
            if (c == r)
                continue;
            if (c > 2)
                break;
            printf("%d%d ", r, c);
        }
        if (r == 1)
            continue;
        printf("| ");
    }
    print("^n");

    new total = 0;
    new outer = 0;
    while (outer < 3) {
        new inner = 0;
        do {
            total += inner;
            if (inner == 2)
                break;
            inner++;
        } while (inner < 10);
        outer++;
    }
    printf("total %d^n", total);

    counted_loops();
}

/* expect
status: 0
output:
while 1
while 3
do 8
do 6
a do body runs once: 1
bodies that never ran: 0
for 0 10
for 3 7
for(;;) left at 4
for without declaration ends at 0
01 02 | 10 12 20 21 | 
total 9
steps 6
k 12
sum 63
total 36
3
2
1
*/
