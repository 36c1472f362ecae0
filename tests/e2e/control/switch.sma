// switch with single values, a list of values and default.
#include <amxrun>

main()
{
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
none
1 few
2 few
3 many
4 four
5 many
*/
