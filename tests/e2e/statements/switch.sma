// switch: cases written out of order, lists, ranges, negative and computed case values, default, cases that
// return and cases that run a statement, a switch without default (an unlisted value does nothing), a switch
// inside a loop where break leaves the loop, and a nested switch.
#include <amxrun>

const LIMIT = 40;

name(x)
{
    switch (x) {
        case 5:
            return 50;
        case 1:
            return 10;
        case 3:
            return 30;
        case -7 .. -5:
            return -1;
        case 20, 22, LIMIT / 2 + 4:
            return 2;
        case LIMIT .. LIMIT + 2, 100:
            return 4;
        default:
            return 0;
    }
    return 99;
}

main()
{
    new values[] = {5, 1, 3, 2, -8, -7, -6, -5, -4, 20, 21, 22, 24, 39, 40, 42, 43, 100};
    for (new i = 0; i < sizeof values; i++)
        printf("%d>%d ", values[i], name(values[i]));
    print("^n");

    new seen = 0;
    for (new v = 0; v < 4; v++) {
        switch (v) {
            case 1:
                seen += 1;
            case 2:
                seen += 10;
        }
    }
    printf("without default %d^n", seen);

    new k = 0;
    while (k < 10) {
        switch (k) {
            case 3:
                break;
            default:
                k++;
        }
        if (k == 3)
            break;
    }
    printf("left the loop at %d^n", k);

    for (new a = 0; a < 3; a++) {
        switch (a) {
            case 0:
                print("zero ");
            case 1: {
                for (new b = 0; b < 3; b++) {
                    switch (b) {
                        case 1:
                            continue;
                        default:
                            printf("inner %d ", b);
                    }
                }
            }
            default:
                print("other ");
        }
    }
    print("^n");

    for (new v = 0; v < 6; v++)
    {
        switch (v)
        {
            case 0:
                print("none^n");
            case 1, 2:
                printf("%d few^n", v);
            case 4:
                printf("%d four^n", v);
            default:
                printf("%d many^n", v);
        }
    }
}

/* expect
status: 0
output:
5>50 1>10 3>30 2>0 -8>0 -7>-1 -6>-1 -5>-1 -4>0 20>2 21>0 22>2 24>2 39>0 40>4 42>4 43>0 100>4 
without default 11
left the loop at 3
zero inner 0 inner 2 other 
none
1 few
2 few
3 many
4 four
5 many
*/
