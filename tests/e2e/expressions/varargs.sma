// Variable arguments: printf's "..." receives every argument by address. Variables and array cells pass their
// own address, constants and computed values a copy on the heap that is released after the call, so that
// thousands of calls do not fill the heap.
#include <amxrun>

main()
{
    new a = 1, b = 2;
    printf("%d %d %d %s %c^n", a, a + b, 42, "text", 'x');
    new arr[3] = {5, 6, 7};
    new i = 1;
    printf("%d %d %d^n", arr[0], arr[i], arr[i] * 10);
    printf("%d%%^n", 50);
    new s[] = "string";
    printf("[%s] [%8s] [%-4d]^n", s, "right", -3);
    for (new k = 0; k < 3000; k++)
        printf("", k, k + 1, 3);
    printf("%d^n", a);
}

/* expect
status: 0
output:
1 3 42 text x
5 6 60
50%
[string] [   right] [-3  ]
1
*/
