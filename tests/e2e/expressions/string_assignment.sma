// A string assigned to a longer array fills the string's own cells and leaves the rest of the array as it
// was; an array much larger than the memory after the string still takes it.
#include <amxrun>

new big[6000];

main()
{
    new s[5] = "abcd";
    s = "x";
    printf("%s %d %d %d^n", s, s[1], s[2], s[4]);
    big[5999] = 7;
    big = "tail";
    printf("%s %d %d^n", big, sizeof big, big[5999]);
    new packed[3] = !"abcdefgh";
    packed = !"ab";
    printf("%s %x^n", packed, packed[1]);
}

/* expect
output:
x 0 99 0
tail 6000 7
ab 65666768
*/
