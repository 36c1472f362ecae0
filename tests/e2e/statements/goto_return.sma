// goto forwards and backwards, out of nested blocks and loops (the label resets the stack to its own level);
// return with and without a value from inside loops and blocks, returns that end every path of a function,
// and recursion.
#include <amxrun>

find(const list[], n, wanted)
{
    for (new i = 0; i < n; i++) {
        new copy = list[i];
        while (copy > 0) {
            if (copy == wanted)
                return i;
            copy -= 10;
        }
    }
    return -1;
}

report(x)
{
    if (x < 0) {
        print("negative^n");
        return;
    }
    printf("value %d^n", x);
}

sign(x)
{
    if (x < 0)
        return -1;
    return x > 0;
}

fact(n)
{
    if (n <= 1)
        return 1;
    return n * fact(n - 1);
}

main()
{
    new list[] = {35, 42, 17};
    printf("find %d %d %d^n", find(list, 3, 15), find(list, 3, 7), find(list, 3, 3));
    report(-3);
    report(8);
    printf("sign %d %d %d^n", sign(-5), sign(0), sign(9));
    printf("fact %d^n", fact(10));

    new tries = 0;
retry:
    tries++;
    if (tries < 3)
        goto retry;
    printf("tries %d^n", tries);

    new found = -1;
    for (new r = 0; r < 5; r++) {
        new row[4];
        for (new c = 0; c < 4; c++) {
            new cell = r * 4 + c;
            row[c] = cell;
            if (row[c] == 13) {
                found = row[c];
                goto done;
            }
        }
    }
done:
    printf("found %d^n", found);

    new steps = 0;
    goto skip;
    steps = 100;
skip:
    for (new k = 0; k < 1000; k++) {
        new pad[10];
        pad[0] = k;
        if (pad[0] < 999)
            goto next;
        steps += pad[0];
next:
    }
    printf("steps %d^n", steps);

    // A label stays known after its block ends: a later block jumps back into the earlier one.
    new rounds = 0;
    {
        new here[2];
        here[1] = rounds;
inside:
        rounds++;
    }
    {
        new other[5];
        other[4] = rounds;
        if (other[4] < 4)
            goto inside;
    }
    printf("rounds %d^n", rounds);
}

/* expect
output:
find 0 2 -1
negative
value 8
sign -1 0 1
fact 3628800
tries 3
found 13
steps 999
rounds 4
*/
