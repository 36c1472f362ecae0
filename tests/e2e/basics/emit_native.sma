// A native named by "#emit" gets its number at that first use, as a call would give it: "print" is called
// through "sysreq.c" before any ordinary call of it, and "printf" and "print" are then called the usual way.
#include <amxrun>

new message[] = "by sysreq^n";

main()
{
#emit push.c message
#emit push.c 4
#emit sysreq.c print
#emit stack 8
    printf("%d^n", 7);
    print("plain^n");
}

/* expect
status: 0
output:
by sysreq
7
plain
*/
