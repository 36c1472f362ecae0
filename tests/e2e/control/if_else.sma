// if, if-else and else-if chains.
#include <amxrun>

main()
{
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
zero
1 odd
2 even
3 odd
4 even
big
done
*/
