#include <amxrun>

distance(x1, y1, x2, y2)
{
    return (x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1);
}

nearest(const xs[], const ys[], count, x, y)
{
    new best = 0;
    for (new i = 1; i < count; i++)
        if (distance(xs[i], ys[i], x, y) < distance(xs[best], ys[best], x, y))
            best = i;
    return best;
}

sort(values[], count)
{
    for (new i = 0; i < count; i++)
        for (new j = i + 1; j < count; j++)
            if (values[j] < values[i])
            {
                new t = values[i];
                values[i] = values[j];
                values[j] = t;
            }
}

tick(round, xs[], ys[], count)
{
    sort(xs, count);
    return nearest(xs, ys, count, round, round * 2);
}

main()
{
    new xs[40], ys[40];
    for (new i = 0; i < 40; i++)
    {
        xs[i] = (i * 37) % 101;
        ys[i] = (i * 53) % 97;
    }
    new sum = 0;
    for (new round = 0; round < 20; round++)
        sum += tick(round, xs, ys, 40);
    printf("%d^n", sum);
}
