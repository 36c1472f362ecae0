// A tag's destructor (operator "~") is called for the tag's variables and arrays when they go out of scope:
// at the end of their block, on break and continue, on return (all locals, the returned value kept), and
// at the end of a for that declared them. It receives the variable's data cells and their count (a
// two-dimensional array's data lies behind its row table).
#include <amxrun>

operator~(Res:r[], count)
{
    printf("~(");
    for (new i = 0; i < count; i++)
        printf(" %d", _:r[i]);
    printf(" ) ");
}

make(base)
{
    new Res:temp = Res:base;
    new Res:pair[2] = {Res:1, Res:2};
    {
        new Res:inner = Res:(base + 1);
        print("block ");
    }
    return base * 2;
}

main()
{
    printf("make %d^n", make(7));

    for (new Res:f = Res:30, plain = 0; plain < 2; plain++)
        printf("loop %d ", plain);
    print("^n");

    for (new i = 0; i < 3; i++) {
        new Res:each = Res:(100 + i);
        if (i == 0)
            continue;
        if (i == 2)
            break;
        print("body ");
    }
    print("^n");

    {
        new Res:grid[2][3] = {{Res:1, Res:2, Res:3}, {Res:4, Res:5, Res:6}};
        new untagged = 5;
        printf("grid %d ", untagged);
    }
    print("^n");
}

/* expect
output:
block ~( 8 ) ~( 1 2 ) ~( 7 ) make 14
loop 0 loop 1 ~( 30 ) 
~( 100 ) body ~( 101 ) ~( 102 ) 
grid 5 ~( 1 2 3 4 5 6 ) 
*/
