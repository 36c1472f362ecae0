// Increments and decrements whose value is thrown away (statements, a loop's third part, lists of them) and
// the same steps where the value is used (returned, assigned, passed, indexing, in a condition), on locals,
// globals, array cells, packed characters, reference arguments and a tag with its own "++".
#include <amxrun>

new counter = 10;
new cells[3] = {1, 2, 3};

stock Tally:operator++(Tally:t)
{
    return Tally:(_:t + 10);
}

bump(&v)
{
    v++;
    ++v;
    v--;
    return v;
}

next_count()
{
    return counter++;
}

before_count()
{
    return ++counter;
}

main()
{
    new i = 0, j = 5;
    i++;
    ++i;
    j--;
    --j;
    i++, j--;
    printf("%d %d^n", i, j);

    counter++;
    --counter;
    ++counter;
    printf("%d %d %d^n", counter, next_count(), before_count());

    new k = 1;
    cells[k]++;
    ++cells[0];
    cells[2]--;
    printf("%d %d %d^n", cells[0], cells[1], cells[2]);

    new packed[] = !"abc";
    packed{1}++;
    packed{2}--;
    printf("%s^n", packed);

    new r = 4;
    printf("%d %d^n", bump(r), r);

    new Tally:t = Tally:1;
    t++;
    ++t;
    printf("%d^n", _:t);

    new total = 0;
    for (new n = 0; n < 4; n++, total++)
        total += n;
    printf("%d^n", total);

    // The value is used.
    new a = 3;
    new b = a++;
    new c = a--;
    b = a++ + 1;
    c = (a--, a++);
    printf("%d %d %d^n", a, b, c);
    printf("%d %d^n", a++, --a);
    new list[4] = {0, 0, 0, 0};
    new m = 0;
    list[m++] = 5;
    list[m++] = 6;
    list[++m] = 7;
    printf("%d %d %d %d %d^n", list[0], list[1], list[2], list[3], m);
    new q = 2;
    while (q--)
        printf("q%d ", q);
    if (q++ == -1)
        printf("was -1 ");
    printf("%d^n", q);
    new flag = 0;
    flag ? k++ : m++;
    printf("%d %d^n", k, m);
}

/* expect
status: 0
output:
3 2
13 12 12
2 3 2
acb
5 5
21
10
4 4 3
3 3
5 6 0 7 3
q1 q0 was -1 0
1 4
*/
