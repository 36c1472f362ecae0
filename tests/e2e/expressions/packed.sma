// Packed characters: "{...}" indexes the characters of a packed array, the first in the high bits of its
// cell; "char" turns a number of characters into the cells that hold them.
#include <amxrun>

main()
{
    new s[12 char] = !"packed";
    new i;
    for (i = 0; s{i} != 0; i++)
        printf("%c", s{i});
    printf(" %d^n", i);
    printf("%x %d %d^n", s[0], s{0}, s{5});
    s{0} = 'P';
    i = 5;
    s{i} = 'D';
    print(s);
    print("^n");
    printf("%d %d %d %d^n", 5 char, 8 char, 9 char, 0 char);
    new n = 9;
    printf("%d %d^n", n char, sizeof s);
    new w[2];
    w[0] = 0;
    w{3} = 65;
    w{1} = 0x1FF;
    printf("%x^n", w[0]);
}

/* expect
status: 0
output:
packed 6
7061636b 112 100
PackeD
2 2 3 0
3 3
ff0041
*/
