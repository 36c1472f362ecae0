// exit ends the program with halt code 1, its value in PRI; the destructors of the locals of the function
// that exits run first (the callers' frames are out of its sight), the statements after it never do.
#include <amxrun>

operator~(Res:r[], count)
    printf("~%d ", _:r[0] + count - 1);

finish(code)
{
    new Res:inner = Res:20;
    if (code > 0)
        exit code;
    print("not reached^n");
}

main()
{
    new Res:outer = Res:10;
    print("start ");
    finish(5);
    print("not reached^n");
}

/* expect
halt: 1
output:
start ~20 
(no final line feed)
*/
