// print and printf write the program's output ("^n" is a line feed: "^" is the escape character); the last
// print leaves the line open.
#include <amxrun>

main()
{
    print("hello, world^n");
    printf("%d %s|%5d|%-3d|%x^n", 42, "text", 7, 8, 255);
    print("no line feed");
}

/* expect
status: 0
output:
hello, world
42 text|    7|8  |ff
no line feed
(no final line feed)
*/
