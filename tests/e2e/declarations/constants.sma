// Named constants and enumerations: plain members, sizes, explicit values, the increment, multiplier and
// shift forms, an empty list and a trailing comma, and the enumeration's name as the value after its last member.
#include <amxrun>

const K = 7;
const NEG = -K * 2;
const Meter:ONE_METRE = Meter:1;

enum E { A, B: 3, C }
enum (+= 10) { T0, T1, T2 = 100, T3 }
enum (*= 3) { M1 = 1, M2, M3 }
enum (<<= 1) { F1 = 1, F2, F3, F4 }
enum (<<= 2) { Z1, Z2 }
enum { }
enum { LAST, }
enum colour { red, green, blue }

main()
{
    printf("%d %d %d^n", K, NEG, _:ONE_METRE);
    printf("%d %d %d %d^n", _:A, _:B, _:C, _:E);
    printf("%d %d %d %d^n", T0, T1, T2, T3);
    printf("%d %d %d^n", M1, M2, M3);
    printf("%d %d %d %d^n", F1, F2, F3, F4);
    printf("%d %d %d^n", Z1, Z2, LAST);
    printf("%d %d %d %d^n", red, green, blue, colour);
    const local = K + 1;
    enum { L1 = local, L2 }
    printf("%d %d %d^n", local, L1, L2);
}

/* expect
status: 0
output:
7 -14 1
0 1 4 5
0 10 100 110
1 3 9
1 2 4 8
0 0 0
0 1 2 3
8 8 9
*/
