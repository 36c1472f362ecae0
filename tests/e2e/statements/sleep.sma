// sleep stops the program with halt code 12, the value in PRI and its tag in ALT, so that the host can
// resume it; no destructor runs.
#include <amxrun>

operator~(Res:r[], count)
    printf("~%d ", _:r[0] + count - 1);

main()
{
    new Res:kept = Res:7;
    for (new i = 0; i < 3; i++) {
        printf("tick %d ", i);
        if (i == 1)
            sleep i * 100;
    }
    print("not reached^n");
}

/* expect
halt: 12
output:
tick 0 tick 1 
(no final line feed)
*/
