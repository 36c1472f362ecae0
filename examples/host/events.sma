/* The script of the example host: it answers the host's events and keeps a little state between them. */

native log(const text[]);
native now();

new ticks;

public on_tick()
{
    ticks++;
    if (ticks % 2 == 0)
        log("two more ticks");
    return ticks;
}

public on_message(const text[])
{
    new length = 0;
    while (text[length])
        length++;
    log(text);
    return length + now() * 1000;
}

public on_stuck()
{
    for (;;) {}
}
